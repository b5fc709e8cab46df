// orva-register: registers the classes of in-process automation libraries
// in the registry stand-in of $ORVA_WINDIR under each library's absolute
// path, or removes them with --unregister; the libraries' counterpart of a
// local server's /regserver and /unregserver.
//
//   orva-register [--unregister] LIBRARY ...
#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <optional>

#include "platform/automation/class_registry.h"
#include "platform/os/build_version.h"
#include "platform/os/command_line.h"
#include "platform/os/folders.h"

int main(int argc, char** argv) {
  bool unregister = false;
  std::vector<std::string> libraries;
  CLI::App app{"Registers the classes of in-process automation libraries by absolute path"};
  app.add_flag("--unregister", unregister, "Remove the libraries' classes instead");
  app.add_option("libraries", libraries, "Library files (.so)")->required();
  app.set_version_flag("--version", orva::platform::VersionLine("orva-register"));
  if (const std::optional<int> status = orva::platform::ParseCommandLine(app, argc, argv))
    return *status;
  int status = 0;
  for (const std::string& library : libraries) {
    const std::string path = std::filesystem::absolute(library).lexically_normal().string();
    try {
      if (!orva::platform::FileExists(path)) throw std::runtime_error("No library " + path);
      if (unregister) {
        orva::automation::UnregisterServerLibrary(path);
        std::cout << "Unregistered " << path << "\n";
      } else {
        orva::automation::RegisterServerLibrary(path);
        std::cout << "Registered " << path << " in " << orva::platform::WindowsDirectory()
                  << "/registry\n";
      }
    } catch (const std::exception& e) {
      std::cerr << "orva-register: " << e.what() << "\n";
      status = 1;
    }
  }
  return status;
}
