// An in-process server library for the automation layer's tests.
#include <sys/syscall.h>
#include <unistd.h>

#include <stdexcept>

#include "platform/automation/auto_object.h"
#include "platform/automation/inproc_server.h"

namespace {

using orva::Variant;
using orva::automation::Params;

// Test class whose members report the process and thread running them, letting the tests see that
// in-process calls run on the caller's own thread.
class InProc : public orva::automation::AutoObject {
 public:
  InProc() {
    Property("ThreadId", [](Params&) { return Variant(static_cast<int>(syscall(SYS_gettid))); });
    Property("Pid", [](Params&) { return Variant(static_cast<int>(getpid())); });
    // Doubles its single argument in place (21 becomes 42) and returns true; any other argument
    // count fails through ExpectArgs.
    Method("Twice", [](Params& p) {
      ExpectArgs(p, 1);
      p[0].value = Variant(p[0].value.AsInteger() * 2);
      return Variant(true);
    });
    Method("Raise",
           [](Params& p) -> Variant { throw std::runtime_error(p.at(0).value.AsString()); });
  }
};

// The library's one class, whose factory lambda makes a new InProc each time it is called.
std::vector<orva::automation::ServerClass> Classes() {
  return {{"OrvaAutoTest.InProc", "{0E4B6C2D-91A7-4F3B-8C55-7D2E1A9B3C64}", "In-process test class",
           [] { return std::make_shared<InProc>(); }}};
}

}  // namespace

ORVA_INPROC_SERVER(Classes)
