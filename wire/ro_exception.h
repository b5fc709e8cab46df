// The remote-call errors: EROException (whose published fields travel in an
// exception message) and the registry of error classes that a read exception
// message is raised as.
#ifndef ORVA_WIRE_RO_EXCEPTION_H_
#define ORVA_WIRE_RO_EXCEPTION_H_

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "wire/ro_types.h"
#include "wire/wire_errors.h"

namespace orva::wire {

class TROSerializer;

class EROException : public EWireError, public TROObject {
 public:
  using EWireError::EWireError;
  static const TROClassInfo& StaticClassInfo();
  const TROClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  std::string ClassName() const override { return ClassInfo().name(); }
};

// The error a read exception message becomes when its class is not registered.
class EROUnregisteredServerException : public EROException {
 public:
  using EROException::EROException;
  static const TROClassInfo& StaticClassInfo();
  const TROClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// Makes the error of a registered class from the text "An exception was
// raised on the server: <text>"; for EROException descendants it reads their
// published fields from the body first.
using TROExceptionFactory =
    std::function<std::exception_ptr(const std::string& text, TROSerializer& body)>;

void RegisterExceptionClass(const std::string& class_name, TROExceptionFactory factory);
void UnregisterExceptionClass(const std::string& class_name);

// Registers an EROException descendant E (constructible from its text, with
// E::StaticClassInfo()).
template <class E>
void RegisterROExceptionClass();

// The error for an exception message of class_name and message text, as the
// registered class (EROUnregisteredServerException when none matches).
std::exception_ptr CreateServerException(std::string_view class_name, const std::string& message,
                                         TROSerializer& body);

// The class name an exception message carries for e ("Exception" for errors
// from outside this layer).
std::string ErrorClassName(const std::exception& e);

// Reads the published fields of an existing error from the body.
void ReadExceptionFields(TROSerializer& body, EROException& e);

template <class E>
void RegisterROExceptionClass() {
  RegisterExceptionClass(E::StaticClassInfo().name(),
                         [](const std::string& text, TROSerializer& body) {
                           E e(text);
                           ReadExceptionFields(body, e);
                           return std::make_exception_ptr(e);
                         });
}

}  // namespace orva::wire

#endif  // ORVA_WIRE_RO_EXCEPTION_H_
