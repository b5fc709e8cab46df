// Late-bound automation objects: the Dispatch interface that a varDispatch
// Variant refers to, the arguments of a call and the error a failing member
// raises to its caller.
#ifndef ORVA_PLATFORM_AUTOMATION_DISPATCH_H_
#define ORVA_PLATFORM_AUTOMATION_DISPATCH_H_

#include <concepts>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/vocabulary/exception.h"
#include "platform/vocabulary/variant.h"

namespace orva::automation {

// A member that failed, an unknown member, an object that cannot be
// reached, or the automation machinery itself failing (its work queue). The
// message is the member's own text.
class EOleException : public platform::Exception {
 public:
  using Exception::Exception;
};

enum class InvokeKind { kMethod, kPropertyGet, kPropertyPut };

// One argument as it travels to a member. A by-reference argument may be
// overwritten by the member; the caller receives the new value.
struct Param {
  Variant value;
  bool by_ref = false;
};
using Params = std::vector<Param>;

// An argument as the caller writes it: a value, or a variable of the caller
// that is passed by reference and receives the value written back.
class Arg {
 public:
  // Anything a Variant can be made from, passed by value.
  // Pointers other than C strings are refused rather than read as Booleans.
  template <class T>
  requires std::constructible_from<Variant, T> &&
      (!std::is_pointer_v<std::decay_t<T>> ||
       std::is_same_v<std::remove_cv_t<std::remove_pointer_t<std::decay_t<T>>>, char>)Arg(T&& v)
      : value_(std::forward<T>(v)) {}                    // NOLINT: implicit by design
  Arg(const char16_t* v) : value_(std::u16string(v)) {}  // NOLINT

  // Precondition: target outlives the call.
  static Arg Ref(Variant& target) {
    Arg a(target);
    a.target_ = &target;
    return a;
  }

  const Variant& value() const { return value_; }
  Variant* target() const { return target_; }

 private:
  Variant value_;
  Variant* target_ = nullptr;
};

// An automation object reached by member name. Names match without regard
// to case. Implementations are safe to call from any thread unless they say
// otherwise.
class Dispatch {
 public:
  Dispatch() = default;
  Dispatch(const Dispatch&) = delete;
  Dispatch& operator=(const Dispatch&) = delete;
  virtual ~Dispatch() = default;

  // Calls member `name`. For kPropertyPut the last param is the new value.
  // By-reference params hold the values written back when this returns.
  // Raises EOleException when the member fails or does not exist.
  virtual Variant Invoke(std::string_view name, InvokeKind kind, Params& params) = 0;

  // Conveniences over Invoke; Arg::Ref targets receive their new values.
  Variant Call(std::string_view name, std::initializer_list<Arg> args = {});
  Variant Get(std::string_view name, std::initializer_list<Arg> args = {});
  void Put(std::string_view name, const Variant& value);
};

using DispatchPtr = std::shared_ptr<Dispatch>;

// The object a Variant refers to; raises EOleException when it holds none.
DispatchPtr AsDispatch(const Variant& v);

}  // namespace orva::automation

#endif  // ORVA_PLATFORM_AUTOMATION_DISPATCH_H_
