// A local server for the automation layer's tests.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "platform/automation/auto_object.h"
#include "platform/automation/create_object.h"
#include "platform/automation/local_server.h"
#include "platform/automation/main_loop.h"

namespace {

using orva::Variant;
using orva::automation::Params;

// Taken during static initialisation, which runs on the thread that goes on to run main, so
// RunWorker's posted item can tell the main thread from others.
const long kMainThread = syscall(SYS_gettid);
// The creator's channel, read before the server takes the variable away.
const int kChannelFd = [] {
  const char* fd = std::getenv(orva::automation::kAutomationFdVar);
  // Unset gives -1, so a write in SendOversizedFrame fails and the server exits with code 4.
  return fd == nullptr ? -1 : std::atoi(fd);
}();
// Atomic because Child objects can be made and dropped outside the main thread's calls; each Child
// adds one while alive.
std::atomic<int> live_children{0};
int hangups = 0;  // SIGHUPs the loop has handled

class Child : public orva::automation::AutoObject {
 public:
  explicit Child(std::string name) : name_(std::move(name)) {
    ++live_children;
    Property(
        "Name", [this](Params&) { return Variant(name_); },
        [this](Params& p) {
          // The new value is the last param, after any index params, so back() is used rather than
          // [0].
          name_ = p.back().value.AsString();
          return Variant();
        });
    Property("Sibling", [this](Params&) {
      // Each read builds a new Child named with a trailing apostrophe, so "y" gives "y'" and
      // LiveChildren rises by one.
      return Variant(orva::automation::DispatchPtr(std::make_shared<Child>(name_ + "'")));
    });
  }
  ~Child() override { --live_children; }

 private:
  std::string name_;
};

class Probe : public orva::automation::AutoObject {
 public:
  Probe() {
    Method("Echo", [](Params& p) {
      ExpectArgs(p, 1);
      return p[0].value;
    });
    Method("Swap", [](Params& p) {
      ExpectArgs(p, 2);
      std::swap(p[0].value, p[1].value);
      return Variant();
    });
    Method("Append", [](Params& p) {
      ExpectArgs(p, 2);
      p[0].value = Variant(p[0].value.AsWide() + p[1].value.AsWide());
      return Variant(static_cast<int>(p[0].value.AsWide().size()));
    });
    Method("MakeChild", [](Params& p) {
      ExpectArgs(p, 1);
      return Variant(orva::automation::DispatchPtr(std::make_shared<Child>(p[0].value.AsString())));
    });
    Property("LiveChildren", [](Params&) { return Variant(live_children.load()); });
    Property("Pid", [](Params&) { return Variant(static_cast<int>(getpid())); });
    Property("Hangups", [](Params&) { return Variant(hangups); });
    Method("Raise",
           [](Params& p) -> Variant { throw std::runtime_error(p.at(0).value.AsString()); });
    // _exit ends the process at once with no unwinding, so the creator sees the lost server with
    // "exit code 3".
    Method("Die", [](Params&) -> Variant { _exit(3); });
    // Announces a frame far above the limit on the creator's channel, ahead
    // of the real reply.
    Method("SendOversizedFrame", [](Params&) {
      const unsigned char header[4] = {0xF0, 0xFF, 0xFF, 0xFF};
      // Only the length header is written, with no body, so the creator must refuse the frame from
      // the header alone.
      if (write(kChannelFd, header, 4) != 4) _exit(4);
      return Variant();
    });
    // This server becomes the creator of another probe and holds it.
    Method("CreateProbe", [this](Params&) {
      // Kept in held_ so the inner probe's server lives on with this process as its creator.
      held_ = orva::automation::CreateOleObject("OrvaAutoTest.Probe");
      return held_->Get("Pid");
    });
    // A worker posts its notice while this call runs; the notice must wait.
    Method("RunWorker", [this](Params&) {
      std::thread worker([this] {
        orva::automation::PostToMainThread([this] {
          report_ = std::string(syscall(SYS_gettid) == kMainThread ? "main" : "other") +
                    (in_call_ ? ",inside" : ",between");
        });
      });
      // Joined before returning, so the item is posted while this call still runs; the main thread
      // runs it only afterwards, when in_call_ is false, giving "main,between".
      worker.join();
      return Variant();
    });
    Property("Report", [this](Params&) { return Variant(report_); });
  }

  Variant Invoke(std::string_view name, orva::automation::InvokeKind kind,
                 Params& params) override {
    in_call_ = true;
    struct Reset {
      bool& flag;
      // The destructor clears the flag even when the handler throws, so a failing call never
      // leaves in_call_ set.
      ~Reset() { flag = false; }
    } reset{in_call_};
    return AutoObject::Invoke(name, kind, params);
  }

 private:
  bool in_call_ = false;
  std::string report_ = "none";
  orva::automation::DispatchPtr held_;
};

}  // namespace

int main(int argc, char** argv) {
  // The last argument runs on each SIGHUP the loop handles, which is what Hangups reports.
  return orva::automation::RunLocalServer(
      argc, argv,
      {{"OrvaAutoTest.Probe", "{6A0C3F51-2B7E-4E8A-9D41-0C6E5B7A1F20}", "Automation test probe",
        [] { return std::make_shared<Probe>(); }}},
      "The automation test server cannot be run stand alone", nullptr, [] { ++hangups; });
}
