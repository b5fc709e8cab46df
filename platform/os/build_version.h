// The project's version and the commit the programs were built from, for
// their --version.
#ifndef ORVA_PLATFORM_OS_BUILD_VERSION_H_
#define ORVA_PLATFORM_OS_BUILD_VERSION_H_

#include <string>
#include <string_view>

namespace orva::platform {

// The project's version, e.g. "1.0.0".
std::string_view ProjectVersion();
// The commit of the checkout the build was configured from; "unknown" when
// it was configured outside a git checkout.
std::string_view BuildCommit();
// "<program> <version> (commit <commit>)".
std::string VersionLine(std::string_view program);

}  // namespace orva::platform

#endif  // ORVA_PLATFORM_OS_BUILD_VERSION_H_
