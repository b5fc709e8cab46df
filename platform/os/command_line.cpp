/*
 * Implements both command-line readers under the shared conventions. ParseCommandLine lets the
 * argument library parse and turns its help, version or error exit into a status of 0 or
 * kUsageErrorStatus. ReadCommandLine walks Arguments and checks each one against the help
 * spellings and --version before handing it to the table. The table may consume the arguments
 * after it, and an EUsageError it raises is printed as a usage error.
 */
#include "platform/os/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "platform/os/build_version.h"

namespace orva::platform {

std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
    return std::nullopt;
  } catch (const CLI::ParseError& e) {
    // Prints the help, the version or the error with its hint.
    return app.exit(e) == 0 ? 0 : kUsageErrorStatus;
  }
}

// next_ starts at 1, so the program's name is never taken.
std::string_view Arguments::Take() {
  if (AtEnd()) throw std::logic_error("no argument left to take");
  return argv_[next_++];
}

std::optional<int> ReadCommandLine(const SwitchTable& table, int argc, char** argv) {
  Arguments args(argc, argv);
  try {
    while (!args.AtEnd()) {
      const std::string_view arg = args.Take();
      if (std::find(table.help_spellings.begin(), table.help_spellings.end(), arg) !=
          table.help_spellings.end()) {
        table.print_help();
        return 0;
      }
      if (arg == "--version") {
        std::puts(VersionLine(table.program).c_str());
        return 0;
      }
      // An argument the table has already taken as an option's value never reaches the help or
      // version check. kDone leaves the remaining arguments unread.
      if (table.read(arg, args) == Reading::kDone) break;
    }
  } catch (const EUsageError& e) {
    return UsageError(table, e.what());
  }
  return std::nullopt;
}

int UsageError(const SwitchTable& table, const std::string& message) {
  table.print_usage_error(message);
  return kUsageErrorStatus;
}

}  // namespace orva::platform
