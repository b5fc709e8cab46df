/*
 * Holds the out-of-line parts of the class factories: the two errors Invoke raises, the guard that
 * deactivates a call's object, and the list of factories keyed by upper-cased interface name.
 */
#include "wire/ro_class_factory.h"

#include "platform/text/ansi.h"
#include "wire/ro_exception.h"

namespace orva::wire {

void TROClassFactory::ThrowUnknownMethod(const TROMessage& message) {
  throw EROException("Unknown method " + message.MessageName() + " for interface " +
                     message.InterfaceName());
}

void TROClassFactory::ThrowNoInstance(const TROMessage& message) {
  throw EROException("Class factory did not return an instance of \"" + message.InterfaceName() +
                     "\"");
}

TROClassFactory::Activation::~Activation() {
  try {
    // Deactivate also runs while the method's exception unwinds; an error escaping this destructor
    // would end the program instead of answering the call.
    object_.Deactivate();
  } catch (...) {
    // A destructor must not throw: the call's own outcome is what answers.
  }
}

void TROClassFactoryList::Register(std::unique_ptr<const TROClassFactory> factory) {
  // Upper-casing here and in Find makes "testservice" find "TestService"; registering the same
  // name again overwrites the earlier factory.
  std::string key = platform::AnsiUpper(factory->InterfaceName());
  by_name_[std::move(key)] = std::move(factory);
}

const TROClassFactory* TROClassFactoryList::Find(std::string_view interface_name) const {
  auto it = by_name_.find(platform::AnsiUpper(interface_name));
  return it == by_name_.end() ? nullptr : it->second.get();
}

}  // namespace orva::wire
