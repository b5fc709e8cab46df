// The frame every export of the library runs in, and the library's lifetime.
//
// An export is written as
//   extern "C" int32_t SQLExec(InstallerVarBlock* block) {
//     return RunExport("SQLExec", block, [&](ExportCall& call) -> int32_t { ... });
//   }
// RunExport records the enter-method trace with the export's name on the main
// logger, runs the body and records the exit-method trace on every path,
// including after an error, unless the body called SkipExitTrace(). A null
// block gives 0 without running the body. Nothing the body raises leaves the
// export: it is logged and the result is 0.
#ifndef ORVA_SETUP_EXPORT_FRAME_H_
#define ORVA_SETUP_EXPORT_FRAME_H_

#include <cstdint>
#include <exception>
#include <string_view>

#include "setup/VrBriskZeosLib.h"

namespace orva::setup {

class ExportCall {
 public:
  explicit ExportCall(InstallerVarBlock* block) : block_(block) {}
  InstallerVarBlock* block() const { return block_; }
  // For the paths that leave without an exit trace.
  void SkipExitTrace() { exit_trace_ = false; }
  bool exit_trace() const { return exit_trace_; }

 private:
  InstallerVarBlock* block_;
  bool exit_trace_ = true;
};

enum class ExportTraces { kEnterExit, kNone };

namespace frame_detail {
void Enter(std::string_view name) noexcept;
void Exit(std::string_view name) noexcept;
void NoBlock(std::string_view name) noexcept;
void Escaped(std::string_view name, const std::exception* error) noexcept;
}  // namespace frame_detail

// body: int32_t(ExportCall&).
template <typename Body>
int32_t RunExport(std::string_view name, InstallerVarBlock* block, Body&& body,
                  ExportTraces traces = ExportTraces::kEnterExit) noexcept {
  const bool traced = traces == ExportTraces::kEnterExit;
  if (traced) frame_detail::Enter(name);
  ExportCall call(block);
  int32_t result = 0;
  if (block == nullptr) {
    frame_detail::NoBlock(name);
  } else {
    try {
      result = body(call);
    } catch (const std::exception& e) {
      frame_detail::Escaped(name, &e);
      result = 0;
    } catch (...) {
      frame_detail::Escaped(name, nullptr);
      result = 0;
    }
  }
  if (traced && call.exit_trace()) frame_detail::Exit(name);
  return result;
}

// Adds a step that the library's unload runs before it frees its data
// modules (the database disconnect step). Steps run last-added first.
void RegisterUnloadStep(void (*step)());

}  // namespace orva::setup

#endif  // ORVA_SETUP_EXPORT_FRAME_H_
