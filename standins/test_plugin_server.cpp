// A plug-in server with scripted behaviour, for tests of the data service's
// request lists. It serves the host-interface contract ("OrvaTest.HostIF")
// and the bespoke plug-in contract (registered as the bespoke plug-in's
// ProgID, so only into a test's own registry).
//
// Behaviour:
//   Login / ConnectIF: a DataName (host) or ClassName (bespoke) of "refuse"
//     answers false, "raise" fails with "<member> raised".
//   The request text is a script of ";"-separated settings:
//     init=<n>|raise|die       result of ExternalDataInit (default 1)
//     status=<s>,<s>,...       results of successive polls, the last repeats;
//                              each a number, "raise" or "die"
//     error=<text>             the message a poll returns with its status
//     cancel=raise             ExternalDataCancel fails
//     pause=<ms>               every later call takes that long to answer
//   "die" ends the process inside the call; "stop" stops it there (SIGSTOP),
//   as a plug-in hung on its EMIS API or database is.
// Every call is appended to the file $ORVA_TEST_JOURNAL as
// "<pid> <member> <arguments>" when that variable is set.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/automation/auto_object.h"
#include "platform/automation/local_server.h"
#include "platform/text/ansi.h"
#include "standins/script_for_tests.h"

namespace orva::standins {
namespace {

using automation::Params;
using testing::Journal;
using testing::Split;

class Script {
 public:
  void Load(const std::string& text) {
    for (const std::string& item : Split(text, ';')) {
      const size_t eq = item.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
      if (key == "init") init_ = value;
      if (key == "status") statuses_ = Split(value, ',');
      if (key == "error") error_ = value;
      if (key == "cancel") cancel_ = value;
      if (key == "pause") pause_ = std::chrono::milliseconds(std::atoi(value.c_str()));
    }
  }

  // The answer's delay, in every call after the script was loaded.
  void Pause() const { std::this_thread::sleep_for(pause_); }

  Variant Init() const { return Act(init_, "ExternalDataInit"); }

  Variant NextStatus(automation::Params& p) {
    const std::string step =
        statuses_.empty() ? "0" : statuses_[std::min(polls_, statuses_.size() - 1)];
    ++polls_;
    p[1].value = Variant(orva::platform::AnsiToWide(error_));
    return Act(step, "ExternalDataStatus");
  }

  void Cancel() const {
    if (cancel_ == "raise") throw std::runtime_error("ExternalDataCancel raised");
  }

 private:
  static Variant Act(const std::string& step, const std::string& member) {
    if (step == "die") _exit(9);
    if (step == "stop") raise(SIGSTOP);
    if (step == "raise") throw std::runtime_error(member + " raised");
    return Variant(std::atoi(step.c_str()));
  }

  std::string init_ = "1";
  std::vector<std::string> statuses_;
  std::string error_;
  std::string cancel_;
  std::chrono::milliseconds pause_{0};
  size_t polls_ = 0;
};

// Answers a Login or ConnectIF by the name it was given.
Variant Answer(const std::string& name, const std::string& member) {
  if (name == "refuse") return Variant(false);
  if (name == "raise") throw std::runtime_error(member + " raised");
  return Variant(true);
}

std::string Texts(const automation::Params& p) {
  std::string out;
  for (const orva::automation::Param& a : p) out += " " + a.value.AsString();
  return out;
}

// The members both contracts share.
class PluginObject : public orva::automation::AutoObject {
 protected:
  PluginObject() {
    Method("ExternalDataInit", [this](automation::Params& p) {
      ExpectArgs(p, 1);
      Journal("ExternalDataInit" + Texts(p));
      script_.Load(p[0].value.AsString());
      return script_.Init();
    });
    Method("ExternalDataStatus", [this](automation::Params& p) {
      ExpectArgs(p, 2);
      Journal("ExternalDataStatus " + p[0].value.AsString());
      script_.Pause();
      return script_.NextStatus(p);
    });
    Method("ExternalDataCancel", [this](automation::Params& p) {
      ExpectArgs(p, 1);
      Journal("ExternalDataCancel " + p[0].value.AsString());
      script_.Pause();
      script_.Cancel();
      return Variant();
    });
  }

 private:
  Script script_;
};

class HostIF : public PluginObject {
 public:
  HostIF() {
    Method("Login", [](automation::Params& p) {
      ExpectArgs(p, 4);
      Journal("Login" + Texts(p));
      return Answer(p[0].value.AsString(), "Login");
    });
    Method("Logout", [](automation::Params& p) {
      ExpectArgs(p, 0);
      Journal("Logout");
      return Variant();
    });
  }
};

class BespokeIF : public PluginObject {
 public:
  BespokeIF() {
    Method("ConnectIF", [](automation::Params& p) {
      ExpectArgs(p, 1);
      Journal("ConnectIF" + Texts(p));
      return Answer(p[0].value.AsString(), "ConnectIF");
    });
    Method("Login", [](automation::Params& p) {
      ExpectArgs(p, 4);
      Journal("Login" + Texts(p));
      return Answer(p[2].value.AsString(), "Login");
    });
    Method("DisconnectIF", [](automation::Params& p) {
      ExpectArgs(p, 0);
      Journal("DisconnectIF");
      return Variant();
    });
  }
};

}  // namespace
}  // namespace orva::standins

int main(int argc, char** argv) {
  using orva::standins::BespokeIF;
  using orva::standins::HostIF;
  return orva::automation::RunLocalServer(
      argc, argv,
      {{"OrvaTest.HostIF", "{4C1E2A77-5B0D-4E39-A6F2-3D8C9B10E5A1}", "Scripted host interface",
        [] { return std::make_shared<HostIF>(); }},
       {"VrBespokeCOMServer.VrBespokeDataIF", "{9B3D5E20-7A1C-4F64-8E0B-2C6A4D91F7B3}",
        "Scripted bespoke plug-in", [] { return std::make_shared<BespokeIF>(); }}},
      "The test plug-in server cannot be run stand alone");
}
