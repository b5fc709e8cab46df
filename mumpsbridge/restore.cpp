/*
 * Exposes two automation methods that run a MUMPS entry on an MSM server and report problems
 * through a freshly created mumps object. The constructor registers each method by name and wraps
 * its 16-bit result. Each method follows the same path: create the mumps object, log in with the
 * connection string, store the handle in module state, run one entry into a space-filled reply
 * buffer, then act on the reply text. Failures inside the guarded block are logged under the
 * method's own label.
 */
#include "mumpsbridge/restore.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "mumpsbridge/error_log.h"
#include "mumpsbridge/guard.h"
#include "mumpsbridge/module_state.h"
#include "mumpsbridge/msm_client.h"
#include "mumpsbridge/runtime_error.h"
#include "platform/automation/create_object.h"
#include "platform/text/ansi.h"

namespace orva::mumpsbridge {
namespace {

using automation::Arg;
using automation::DispatchPtr;
using automation::Params;
using platform::AnsiToWide;

// Reply buffers are preset to these lengths with spaces before MsmDo fills them.
constexpr size_t kRestoreReplySize = 20;
constexpr size_t kWorkloadReplySize = 1000;

// The members of _mumps that restore uses.
class MumpsInterface {
 public:
  explicit MumpsInterface(DispatchPtr obj) : obj_(std::move(obj)) {}

  std::string GetSQLPath() const { return obj_->Call("GetSQLPath").AsString(); }
  void Logout() const { obj_->Call("Logout"); }
  void NewError(const std::string& description, const std::string& number,
                const std::string& text) const {
    Variant d(AnsiToWide(description)), n(AnsiToWide(number)), t(AnsiToWide(text));
    obj_->Call("NewError", {Arg::Ref(d), Arg::Ref(n), Arg::Ref(t)});
  }
  // The logger captures this wrapper by address, so it is only usable while the wrapper lives, as
  // both methods keep it within their scope.
  ErrorLogger Logger() const {
    return [this](const std::string& l, const std::string& n, const std::string& t) {
      NewError(l, n, t);
    };
  }

 private:
  DispatchPtr obj_;
};

// Tags the value as varSmallint so automation callers get the 16-bit integer the header promises.
Variant Smallint(int16_t v) {
  return Variant::FromInt(v, varSmallint);
}

}  // namespace

restore::restore() {
  Method("InstallMumps", [this](Params& p) {
    ExpectArgs(p, 2);
    return Smallint(InstallMumps(p[0].value.AsString(), p[1].value.AsString()));
  });
  Method("GetGlobals", [this](Params& p) {
    ExpectArgs(p, 1);
    return Smallint(GetGlobals(p[0].value.AsString()));
  });
}

int16_t restore::InstallMumps(const std::string& sFileName, const std::string& sConnection) {
  // Starts as failure; only a clean run of both stages sets 0.
  int16_t result = 1;
  mumps_ = automation::CreateOleObject("hbwfunctions.mumps");
  const MumpsInterface bridge(mumps_);
  const ErrorLogger log = bridge.Logger();
  GuardRuntime(log, "General Install Error", [&] {
    bridge.GetSQLPath();
    const std::optional<int32_t> handle = MsmInitializeAndLogin(sConnection);
    if (!handle) return;
    Module().handle = *handle;
    // Handles at or above kFirstFailedHandle mean a refused login, though the handle is already
    // stored above.
    if (*handle >= kFirstFailedHandle) {
      log("Install Login Error", std::to_string(*handle), "Could not login to MSM");
      return;
    }
    const std::string entry = "RESTORE^%MSRTN";
    std::string reply(kRestoreReplySize, ' ');
    const int32_t status = MsmDo(*handle, entry, &sFileName, reply);
    if (status != 0) {
      log("Install Error", std::to_string(status), "Stage 1 Unsuccessfull Install");
      return;
    }
    const std::string text = ReplyText(reply, entry);
    // Stage 2: MsmDo ran, but the routine reports its own outcome as text, and anything but "0" is
    // a failed restore.
    if (text != "0") {
      log("Install Error", " " + text, "Stage 2 Unsuccessfull Install");
      return;
    }
    result = 0;
    bridge.Logout();
  });
  return result;
}

int16_t restore::GetGlobals(const std::string& sConnection) {
  int16_t result = 1;
  mumps_ = automation::CreateOleObject("hbwfunctions.mumps");
  const MumpsInterface bridge(mumps_);
  const ErrorLogger log = bridge.Logger();
  GuardRuntime(log, "General Global Get Error", [&] {
    const std::string file = bridge.GetSQLPath() + "bespokeglobal.log";
    const std::optional<int32_t> handle = MsmInitializeAndLogin(sConnection);
    // Unlike InstallMumps, a login that yields no handle returns 0 here, with no file written.
    if (!handle) {
      result = 0;
      return;
    }
    Module().handle = *handle;
    if (*handle >= kFirstFailedHandle) {
      log("Install Login Error", std::to_string(*handle), "Could not login to MSM");
      result = 0;
      return;
    }
    const std::string entry = "RETWKD^VRNWKLD3";
    std::string reply(kWorkloadReplySize, ' ');
    const int32_t status = MsmDo(*handle, entry, nullptr, reply);
    if (status != 0) {
      log("General Global Get Error", std::to_string(status), "Stage 1 Unsuccessfull Get");
      return;
    }
    // The reply text goes to the file as one line ending in CRLF.
    const std::string line = ReplyText(reply, entry) + "\r\n";
    WriteBridgeFile(file, [&](platform::FileReplacement& out) { out.Write(line); });
    result = 0;
  });
  return result;
}

}  // namespace orva::mumpsbridge
