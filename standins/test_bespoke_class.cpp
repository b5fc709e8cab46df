// A bespoke data class with scripted behaviour, for tests of the bespoke
// plug-in: an in-process library serving "OrvaTest.BespokeClass".
//
// The connection text of Login is a script of ";"-separated settings:
//   login=<text>        what Login answers (default "True")
//   out=<folder>        where ExternalDataInit writes "<GUID>.bdx"
//   source=<file>       the extract it writes there (none: no file)
//   init=<n>            result of ExternalDataInit (default 0)
//   status=<s>,<s>,...  results of successive polls, the last repeats
//                       (default 1)
//   error=<text>        the message a poll returns
// The GUID is the request's GUID attribute, written GUID="...". Every call is appended to the
// file $ORVA_TEST_JOURNAL as "<pid> <member> <arguments>" when it is set.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/automation/auto_object.h"
#include "platform/automation/inproc_server.h"
#include "platform/text/ansi.h"
#include "standins/script_for_tests.h"

namespace orva::standins {
namespace {

using automation::Params;
using testing::Journal;
using testing::Split;

class BespokeClass : public orva::automation::AutoObject {
 public:
  BespokeClass() {
    Method("Login", [this](automation::Params& p) {
      ExpectArgs(p, 2);
      Journal("Login " + p[0].value.AsString());
      for (const std::string& item : Split(p[1].value.AsString(), ';')) {
        const size_t eq = item.find('=');
        if (eq != std::string::npos) settings_.push_back({item.substr(0, eq), item.substr(eq + 1)});
      }
      return Variant(std::string(Setting("login", "True")));
    });
    Method("Logout", [](automation::Params& p) {
      ExpectArgs(p, 0);
      Journal("Logout");
      return Variant();
    });
    Method("ExternalDataInit", [this](automation::Params& p) {
      ExpectArgs(p, 1);
      Journal("ExternalDataInit");
      const std::string request = p[0].value.AsString();
      const std::string source = Setting("source", "");
      const size_t at = orva::platform::AsciiUpper(request).find("GUID=\"");
      if (!source.empty() && at != std::string::npos) {
        const size_t start = at + 6, end = request.find('"', start);
        std::filesystem::copy_file(
            source, Setting("out", ".") + "/" + request.substr(start, end - start) + ".bdx",
            std::filesystem::copy_options::overwrite_existing);
      }
      statuses_ = Split(Setting("status", "1"), ',');
      return Variant::FromInt(std::atoi(Setting("init", "0").c_str()), varSmallint);
    });
    Method("ExternalDataStatus", [this](automation::Params& p) {
      ExpectArgs(p, 2);
      Journal("ExternalDataStatus " + p[0].value.AsString());
      const std::string step =
          statuses_.empty() ? "0" : statuses_[std::min(polls_++, statuses_.size() - 1)];
      p[1].value = Variant(Setting("error", ""));
      return Variant::FromInt(std::atoi(step.c_str()), varSmallint);
    });
    Method("ExternalDataCancel", [](automation::Params& p) {
      ExpectArgs(p, 1);
      Journal("ExternalDataCancel " + p[0].value.AsString());
      return Variant();
    });
  }

 private:
  std::string Setting(const std::string& key, const std::string& def) const {
    for (const auto& [k, v] : settings_)
      if (k == key) return v;
    return def;
  }

  std::vector<std::pair<std::string, std::string>> settings_;
  std::vector<std::string> statuses_;
  size_t polls_ = 0;
};

std::vector<automation::ServerClass> Classes() {
  return {{"OrvaTest.BespokeClass", "{6F2A9C41-3D7E-4B58-A1C0-8E5D2F4B7A93}",
           "Scripted bespoke data class", [] { return std::make_shared<BespokeClass>(); }}};
}

}  // namespace
}  // namespace orva::standins

ORVA_INPROC_SERVER(orva::standins::Classes)
