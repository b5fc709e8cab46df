/*
 * Implements the Call, Get and Put conveniences of Dispatch over its one virtual Invoke, and the
 * check that turns a Variant into an object.
 */
#include "platform/automation/dispatch.h"

namespace orva::automation {
namespace {

Variant InvokeWith(Dispatch& obj, std::string_view name, InvokeKind kind,
                   std::initializer_list<Arg> args) {
  Params params;
  params.reserve(args.size());
  // Each Arg becomes a Param marked by-reference exactly when it was made by Arg::Ref.
  for (const Arg& a : args) params.push_back(Param{a.value(), a.target() != nullptr});
  Variant result = obj.Invoke(name, kind, params);
  size_t i = 0;
  // params keeps the order of args, so index i pairs each Arg with its Param; a Ref target gets
  // the value the member left there.
  for (const Arg& a : args) {
    if (a.target() != nullptr) *a.target() = std::move(params[i].value);
    ++i;
  }
  return result;
}

}  // namespace

Variant Dispatch::Call(std::string_view name, std::initializer_list<Arg> args) {
  return InvokeWith(*this, name, InvokeKind::kMethod, args);
}

Variant Dispatch::Get(std::string_view name, std::initializer_list<Arg> args) {
  return InvokeWith(*this, name, InvokeKind::kPropertyGet, args);
}

void Dispatch::Put(std::string_view name, const Variant& value) {
  InvokeWith(*this, name, InvokeKind::kPropertyPut, {Arg(value)});
}

DispatchPtr AsDispatch(const Variant& v) {
  if ((v.type() & varTypeMask) != varDispatch || !v.dispatch())
    throw EOleException("Variant does not reference an automation object");
  return v.dispatch();
}

}  // namespace orva::automation
