// Tests of the programs as an operator installs and runs them: commands run
// with their output, and the build's programs installed with cmake
// --install into a prefix of their own.
#ifndef ORVA_TOOLS_INSTALLED_PREFIX_FOR_TESTS_H_
#define ORVA_TOOLS_INSTALLED_PREFIX_FOR_TESTS_H_

#include <sys/wait.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/os/temp_dir_for_tests.h"

namespace orva::tools::testing {

// s in single quotes for the shell.
inline std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs command with its standard output and error in out_file; its exit
// status (-1 when it did not exit).
inline int RunCommand(const std::string& command, const std::string& out_file) {
  const int status = std::system((command + " >" + Quoted(out_file) + " 2>&1 </dev/null").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The prefix the build's programs are installed in, as the README installs
// them, once per test process; outside /tmp, which an installed unit hides.
inline const std::string& InstalledPrefix() {
  static const std::unique_ptr<platform::testing::TempDirForTests> dir = [] {
    auto d = std::make_unique<platform::testing::TempDirForTests>(
        platform::testing::OutsideTmpForTests());
    const std::string out = *d / "install.txt";
    if (RunCommand(Quoted(ORVA_CMAKE_COMMAND) + " --install " + Quoted(ORVA_BUILD_DIR) +
                       " --prefix " + Quoted(*d / "prefix"),
                   out) != 0) {
      throw std::runtime_error("cmake --install failed: " +
                               platform::testing::TempDirForTests::ReadFile(out));
    }
    return d;
  }();
  static const std::string prefix = *dir / "prefix";
  return prefix;
}

}  // namespace orva::tools::testing

#endif  // ORVA_TOOLS_INSTALLED_PREFIX_FOR_TESTS_H_
