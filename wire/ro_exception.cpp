/*
 * Maps error class names read from an exception message to factories that rebuild the error, so a
 * client raises a server's error as its own class. The registry is built on first use with the
 * wire's own classes, and a mutex guards registration, removal and lookup. CreateServerException
 * prefixes the server's text, copies the matching factory under the lock and calls it after
 * releasing it; an unregistered name yields EROUnregisteredServerException.
 */
#include "wire/ro_exception.h"

#include <map>
#include <mutex>

#include "platform/text/ansi.h"
#include "wire/ro_serializer.h"

namespace orva::wire {
namespace {

// A factory for an error class without published fields.
template <class E>
TROExceptionFactory Plain() {
  // Plain classes ignore the body, so no published fields are read for them.
  return [](const std::string& text, TROSerializer&) { return std::make_exception_ptr(E(text)); };
}

template <class E>
TROExceptionFactory WithFields() {
  return [](const std::string& text, TROSerializer& body) {
    E e(text);
    // Fields are read into the new error before it is captured, so the raised copy carries them.
    ReadExceptionFields(body, e);
    return std::make_exception_ptr(e);
  };
}

struct ExceptionRegistry {
  // The wire's own error classes are known from the start, so a client reads
  // a server's error of one of them as that class.
  ExceptionRegistry()
      : by_name{
            {"EROEXCEPTION", WithFields<EROException>()},
            {"EROUNREGISTEREDSERVEREXCEPTION", WithFields<EROUnregisteredServerException>()},
            {"EREADERROR", Plain<EReadError>()},
            {"EWRITEERROR", Plain<EWriteError>()},
            {"ECOMPRESSIONERROR", Plain<ECompressionError>()},
            {"EDECOMPRESSIONERROR", Plain<EDecompressionError>()},
            {"EDAEXCEPTION", Plain<EDAException>()},
        } {}

  std::mutex mu;
  std::map<std::string, TROExceptionFactory> by_name;  // upper-cased names
};

ExceptionRegistry& TheRegistry() {
  // A function-local static exists from the first call on, so registration cannot run before the
  // registry is built, whatever the initialization order.
  static ExceptionRegistry r;
  return r;
}

}  // namespace

const TROClassInfo& EROException::StaticClassInfo() {
  static const TROClassInfo info("EROException", TROClassKind::kError, nullptr, nullptr);
  return info;
}

const TROClassInfo& EROUnregisteredServerException::StaticClassInfo() {
  static const TROClassInfo info("EROUnregisteredServerException", TROClassKind::kError,
                                 &EROException::StaticClassInfo(), nullptr);
  return info;
}

void RegisterExceptionClass(const std::string& class_name, TROExceptionFactory factory) {
  ExceptionRegistry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  r.by_name[platform::AnsiUpper(class_name)] = std::move(factory);
}

void UnregisterExceptionClass(const std::string& class_name) {
  ExceptionRegistry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  r.by_name.erase(platform::AnsiUpper(class_name));
}

std::exception_ptr CreateServerException(std::string_view class_name, const std::string& message,
                                         TROSerializer& body) {
  const std::string text = "An exception was raised on the server: " + message;
  TROExceptionFactory factory;
  {
    ExceptionRegistry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mu);
    auto it = r.by_name.find(platform::AnsiUpper(class_name));
    // Copying the factory lets it run outside the lock, so reading a body never blocks other
    // lookups or registrations.
    if (it != r.by_name.end()) factory = it->second;
  }
  if (factory) return factory(text, body);
  return std::make_exception_ptr(EROUnregisteredServerException(text));
}

std::string ErrorClassName(const std::exception& e) {
  // Errors outside the platform hierarchy, such as std::runtime_error, report the generic name
  // "Exception".
  if (const auto* w = dynamic_cast<const platform::Exception*>(&e)) return w->ClassName();
  return "Exception";
}

void ReadExceptionFields(TROSerializer& body, EROException& e) {
  body.ReadErrorFields("ROException", e);
}

}  // namespace orva::wire
