#include "setup/export_frame.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/vocabulary/datetime.h"
#include "setup/uBriskCSLogging.h"
#include "setup/uVrHTTPDM.h"

namespace orva::setup {
namespace {

// What the library holds while it is loaded.
struct LoadedLibrary {
  std::unique_ptr<TDMCSBrisk> log = std::make_unique<TDMCSBrisk>();
  std::unique_ptr<TDMHTTP> http = std::make_unique<TDMHTTP>();
  std::vector<void (*)()> unload_steps;
};

LoadedLibrary* g_library = nullptr;

LoadedLibrary& Library() {
  if (g_library == nullptr) g_library = new LoadedLibrary;
  return *g_library;
}

void UnloadLibrary();

// The unload is registered as an exit handler of this library once the log
// and what it uses exist, so that it runs (at dlclose or at process exit)
// while they still do.
__attribute__((constructor)) void LoadLibrary() {
  Library();
  FormatDateTime("dd/mm/yyyy hh:nn:ss.zzz", Now());
  std::atexit(UnloadLibrary);
}

void UnloadLibrary() {
  if (g_library == nullptr) return;
  for (auto it = g_library->unload_steps.rbegin(); it != g_library->unload_steps.rend(); ++it) {
    try {
      (*it)();
    } catch (...) {
      // Unloading goes on with the other steps: none may end the host process.
    }
  }
  delete g_library;
  g_library = nullptr;
}

}  // namespace

TDMCSBrisk& DMCSBrisk() {
  return *Library().log;
}

TDMHTTP& DMHTTP() {
  return *Library().http;
}

void RegisterUnloadStep(void (*step)()) {
  Library().unload_steps.push_back(step);
}

namespace frame_detail {

void Enter(std::string_view name) noexcept {
  try {
    MainLogger().EnterMethod(name);
  } catch (...) {
    // Logging never fails the exported call it traces.
  }
}

void Exit(std::string_view name) noexcept {
  try {
    MainLogger().ExitMethod(name);
  } catch (...) {
    // Logging never fails the exported call it traces.
  }
}

void NoBlock(std::string_view name) noexcept {
  try {
    MainLogger().SendError(std::string(name) + " called without a variable block");
  } catch (...) {
    // Logging never fails the exported call it traces.
  }
}

void Escaped(std::string_view name, const std::exception* error) noexcept {
  try {
    MainLogger().SendError(std::string(name) +
                           " failed: " + (error != nullptr ? error->what() : "unknown error"));
  } catch (...) {
    // Logging never fails the exported call it traces.
  }
}

}  // namespace frame_detail
}  // namespace orva::setup
