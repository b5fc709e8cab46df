// Shared libraries loaded at run time.
#ifndef ORVA_PLATFORM_OS_SHARED_LIBRARY_H_
#define ORVA_PLATFORM_OS_SHARED_LIBRARY_H_

#include <string>

namespace orva::platform {

// The handle of the library at path, loaded on first use and kept loaded for
// the life of the process: what it hands out may be held anywhere. nullptr
// when it cannot be loaded, with the loader's reason in why.
void* LoadLibraryOnce(const std::string& path, std::string& why);

}  // namespace orva::platform

#endif  // ORVA_PLATFORM_OS_SHARED_LIBRARY_H_
