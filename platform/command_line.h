// The command-line conventions every program keeps: --help and --version
// print and exit 0, a usage error is named with the usage hint and exits 2.
#ifndef ORVA_PLATFORM_COMMAND_LINE_H_
#define ORVA_PLATFORM_COMMAND_LINE_H_

#include <CLI/CLI.hpp>
#include <optional>

namespace orva::platform {

// The exit status of a usage error, whatever the argument library's own.
inline constexpr int kUsageErrorStatus = 2;

// Parses the command line into app; the exit status when the program is to
// end at once (help, version, a usage error), else none.
inline std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
    return std::nullopt;
  } catch (const CLI::ParseError& e) {
    // Prints the help, the version or the error with its hint.
    return app.exit(e) == 0 ? 0 : kUsageErrorStatus;
  }
}

}  // namespace orva::platform

#endif  // ORVA_PLATFORM_COMMAND_LINE_H_
