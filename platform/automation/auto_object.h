// A base for automation objects written in C++: members are registered by
// name with a handler each, and found without regard to case.
#ifndef ORVA_PLATFORM_AUTOMATION_AUTO_OBJECT_H_
#define ORVA_PLATFORM_AUTOMATION_AUTO_OBJECT_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/dispatch.h"

namespace orva::automation {

class AutoObject : public Dispatch {
 public:
  // A handler reads its params, may overwrite by-reference ones and returns
  // the result (Empty for procedures). Any std::exception it raises reaches
  // the caller as an EOleException carrying its message.
  using Handler = std::function<Variant(Params&)>;

  Variant Invoke(std::string_view name, InvokeKind kind, Params& params) override;

 protected:
  AutoObject() = default;

  // Precondition: called while the object is being built, before any Invoke.
  void Method(std::string name, Handler fn);
  // A property: get receives the index params, put also the value last.
  // Either handler may be empty (read-only or write-only property).
  void Property(std::string name, Handler get, Handler put = nullptr);

  // Raises "Invalid number of parameters" unless params has exactly n entries.
  static void ExpectArgs(const Params& params, size_t n);

 private:
  struct Member {
    std::string name;
    Handler method;
    Handler get;
    Handler put;
  };
  const Member* Find(std::string_view name) const;

  std::vector<Member> members_;
};

}  // namespace orva::automation

#endif  // ORVA_PLATFORM_AUTOMATION_AUTO_OBJECT_H_
