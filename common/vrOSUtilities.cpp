/*
 * Reads the Program Files folder from a registry value and the temporary folder from the platform;
 * standard exceptions raised by the registry read come back out as EOSUtilitiesError with a
 * prefix.
 */
#include "common/vrOSUtilities.h"

#include "platform/os/folders.h"
#include "platform/os/registry.h"

namespace orva::common {

std::string GetProgramFilesDir() {
  try {
    platform::TRegistry reg(platform::HKEY_LOCAL_MACHINE);
    if (!reg.OpenKeyReadOnly("SOFTWARE\\Microsoft\\Windows\\CurrentVersion")) return "";
    return reg.ReadString("ProgramFilesDir");
  } catch (const std::exception& e) {
    throw EOSUtilitiesError(std::string("[OSUtilities.GetProgramFilesDir]: ") + e.what());
  }
}

std::string GetTempDir() {
  return platform::TempDirectory();
}

}  // namespace orva::common
