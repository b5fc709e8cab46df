/*
 * Returns the version and commit defined as macros at configure time. The build fails when either
 * macro is missing.
 */
#include "platform/os/build_version.h"

// Both come from the configure step (the root CMakeLists.txt).
#ifndef ORVA_PROJECT_VERSION
#error "ORVA_PROJECT_VERSION is not defined"
#endif
#ifndef ORVA_BUILD_COMMIT
#error "ORVA_BUILD_COMMIT is not defined"
#endif

namespace orva::platform {

std::string_view ProjectVersion() {
  return ORVA_PROJECT_VERSION;
}

std::string_view BuildCommit() {
  return ORVA_BUILD_COMMIT;
}

// For example, program "tool" with version "1.0.0" and commit "abc" gives "tool 1.0.0 (commit
// abc)".
std::string VersionLine(std::string_view program) {
  std::string out(program);
  out += ' ';
  out += ProjectVersion();
  out += " (commit ";
  out += BuildCommit();
  out += ')';
  return out;
}

}  // namespace orva::platform
