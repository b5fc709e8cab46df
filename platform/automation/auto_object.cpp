/*
 * Members are registered as a name plus either one method handler or a get/put pair, kept in a
 * vector in registration order. Invoke finds the first member whose name matches under
 * platform::SameText and picks a handler by the kind of call. A method call and a property read
 * each fall back to the other's handler, while a write uses only put. Invoke then runs the chosen
 * handler and turns its std::exception failures into EOleException.
 */
#include "platform/automation/auto_object.h"

#include <exception>

#include "platform/text/ansi.h"

namespace orva::automation {

void AutoObject::Method(std::string name, Handler fn) {
  members_.push_back(Member{std::move(name), std::move(fn), nullptr, nullptr});
}

void AutoObject::Property(std::string name, Handler get, Handler put) {
  members_.push_back(Member{std::move(name), nullptr, std::move(get), std::move(put)});
}

void AutoObject::ExpectArgs(const Params& params, size_t n) {
  if (params.size() != n) throw EOleException("Invalid number of parameters");
}

const AutoObject::Member* AutoObject::Find(std::string_view name) const {
  // The scan is linear and stops at the first match, so a later member registered under an equal
  // name is never reached.
  for (const Member& m : members_)
    if (platform::SameText(m.name, name)) return &m;
  return nullptr;
}

Variant AutoObject::Invoke(std::string_view name, InvokeKind kind, Params& params) {
  const Member* m = Find(name);
  const Handler* fn = nullptr;
  if (m != nullptr) {
    switch (kind) {
      case InvokeKind::kMethod:
        // A property read may be written as a call, as late binding allows.
        fn = m->method ? &m->method : (m->get ? &m->get : nullptr);
        break;
      case InvokeKind::kPropertyGet:
        fn = m->get ? &m->get : (m->method ? &m->method : nullptr);
        break;
      case InvokeKind::kPropertyPut:
        // A write has no fallback: a method or read-only property yields the "not supported"
        // error.
        fn = m->put ? &m->put : nullptr;
        break;
    }
  }
  if (fn == nullptr)
    throw EOleException("Method '" + std::string(name) + "' not supported by automation object");
  try {
    return (*fn)(params);
  } catch (const EOleException&) {
    // Caught first so that an EOleException passes through as raised instead of being rebuilt from
    // its text; exceptions outside std::exception are not caught here at all.
    throw;
  } catch (const std::exception& e) {
    throw EOleException(e.what());
  }
}

}  // namespace orva::automation
