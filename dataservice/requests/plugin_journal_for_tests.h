// Tests against the scripted plug-in server (standins/test_plugin_server):
// its registration and the journal of the calls its processes received.
#ifndef ORVA_DATASERVICE_REQUESTS_PLUGIN_JOURNAL_FOR_TESTS_H_
#define ORVA_DATASERVICE_REQUESTS_PLUGIN_JOURNAL_FOR_TESTS_H_

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/temp_dir_for_tests.h"

namespace orva::dataservice::requests::testing {

inline constexpr char kTestHostProgID[] = "OrvaTest.HostIF";

inline std::string TestPluginServer() {
  return std::string(ORVA_BIN_DIR) + "/test_plugin_server";
}

// Registers the server's classes in the registry of $ORVA_WINDIR, or of
// windir when given. True when the registration succeeded.
inline bool RegisterTestPluginServer(const std::string& windir = "") {
  std::string command = TestPluginServer() + " /regserver";
  if (!windir.empty()) command = "ORVA_WINDIR='" + windir + "' " + command;
  const int status = std::system(command.c_str());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The file the server processes append their calls to: set
// $ORVA_TEST_JOURNAL to its path before the processes start.
class PluginJournal {
 public:
  explicit PluginJournal(std::string path) : path_(std::move(path)) {}

  struct Line {
    std::string pid;
    std::string call;  // "<member> <arguments>"
  };

  const std::string& path() const { return path_; }

  std::vector<Line> Lines() const {
    std::vector<Line> out;
    std::istringstream in(platform::testing::TempDirForTests::ReadFile(path_));
    std::string line;
    while (std::getline(in, line)) {
      const size_t sp = line.find(' ');
      out.push_back({line.substr(0, sp), line.substr(sp + 1)});
    }
    return out;
  }
  // The calls the plug-ins received, in order.
  std::vector<std::string> Calls() const {
    std::vector<std::string> out;
    for (const Line& l : Lines()) out.push_back(l.call);
    return out;
  }
  // The processes that called, in the order they first did.
  std::vector<std::string> Pids() const {
    std::vector<std::string> pids;
    for (const Line& l : Lines())
      if (std::find(pids.begin(), pids.end(), l.pid) == pids.end()) pids.push_back(l.pid);
    return pids;
  }
  // The calls of each process, processes in the order of Pids().
  std::vector<std::vector<std::string>> CallsByProcess() const {
    const std::vector<std::string> pids = Pids();
    std::vector<std::vector<std::string>> out(pids.size());
    for (const Line& l : Lines())
      out[std::find(pids.begin(), pids.end(), l.pid) - pids.begin()].push_back(l.call);
    return out;
  }
  void Clear() const { std::remove(path_.c_str()); }

 private:
  std::string path_;
};

}  // namespace orva::dataservice::requests::testing

#endif  // ORVA_DATASERVICE_REQUESTS_PLUGIN_JOURNAL_FOR_TESTS_H_
