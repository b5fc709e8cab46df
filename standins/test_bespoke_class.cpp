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
// The GUID is the request's GUID attribute. Every call is appended to the
// file $ORVA_TEST_JOURNAL as "<pid> <member> <arguments>" when it is set.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/automation/auto_object.h"
#include "platform/automation/inproc_server.h"

namespace {

using orva::Params;
using orva::Variant;

void Journal(const std::string& line) {
  const char* path = std::getenv("ORVA_TEST_JOURNAL");
  if (path == nullptr || *path == '\0') return;
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string text = std::to_string(getpid()) + " " + line + "\n";
  if (write(fd, text.data(), text.size()) < 0) {
  }
  close(fd);
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t i = 0;
  for (;;) {
    const size_t j = s.find(sep, i);
    out.push_back(s.substr(i, j == std::string::npos ? std::string::npos : j - i));
    if (j == std::string::npos) return out;
    i = j + 1;
  }
}

class BespokeClass : public orva::AutoObject {
 public:
  BespokeClass() {
    Method("Login", [this](Params& p) {
      ExpectArgs(p, 2);
      Journal("Login " + p[0].value.AsString());
      for (const std::string& item : Split(p[1].value.AsString(), ';')) {
        const size_t eq = item.find('=');
        if (eq != std::string::npos) settings_.push_back({item.substr(0, eq), item.substr(eq + 1)});
      }
      return Variant(std::string(Setting("login", "True")));
    });
    Method("Logout", [](Params& p) {
      ExpectArgs(p, 0);
      Journal("Logout");
      return Variant();
    });
    Method("ExternalDataInit", [this](Params& p) {
      ExpectArgs(p, 1);
      Journal("ExternalDataInit");
      std::smatch m;
      const std::string request = p[0].value.AsString();
      const std::regex guid("GUID\\s*=\\s*\"([^\"]*)\"", std::regex::icase);
      const std::string source = Setting("source", "");
      if (!source.empty() && std::regex_search(request, m, guid)) {
        std::filesystem::copy_file(source, Setting("out", ".") + "/" + m[1].str() + ".bdx",
                                   std::filesystem::copy_options::overwrite_existing);
      }
      statuses_ = Split(Setting("status", "1"), ',');
      return Variant::FromInt(std::atoi(Setting("init", "0").c_str()), orva::varSmallint);
    });
    Method("ExternalDataStatus", [this](Params& p) {
      ExpectArgs(p, 2);
      Journal("ExternalDataStatus " + p[0].value.AsString());
      const std::string step = statuses_.empty() ? "0" : statuses_[std::min(polls_++, statuses_.size() - 1)];
      p[1].value = Variant(Setting("error", ""));
      return Variant::FromInt(std::atoi(step.c_str()), orva::varSmallint);
    });
    Method("ExternalDataCancel", [](Params& p) {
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

std::vector<orva::ServerClass> Classes() {
  return {{"OrvaTest.BespokeClass", "{6F2A9C41-3D7E-4B58-A1C0-8E5D2F4B7A93}",
           "Scripted bespoke data class", [] { return std::make_shared<BespokeClass>(); }}};
}

}  // namespace

ORVA_INPROC_SERVER(Classes)
