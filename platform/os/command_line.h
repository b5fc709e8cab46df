// The command-line conventions every program keeps: --help and --version
// print to stdout and exit 0, a usage error is told on stderr with what was
// wrong and exits 2. Two readers keep them: the argument library's, for
// programs of options (ParseCommandLine), and one that hands each argument
// in order to a program's own switch table, for lines the library cannot
// read as they must be read (arguments whose order matters, switches
// written "/name"; ReadCommandLine).
#ifndef ORVA_PLATFORM_OS_COMMAND_LINE_H_
#define ORVA_PLATFORM_OS_COMMAND_LINE_H_

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vocabulary/exception.h"

namespace CLI {
class App;
}  // namespace CLI

namespace orva::platform {

// The exit status of a usage error, whatever the argument library's own.
inline constexpr int kUsageErrorStatus = 2;
// The line a usage error ends with, as the argument library writes it.
inline constexpr std::string_view kUsageHint = "Run with --help for more information.";

// Parses the command line into app; the exit status when the program is to
// end at once (help, version, a usage error), else none.
std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv);

// A usage error found by a program's switch table; its message names what
// was wrong.
class EUsageError : public Exception {
 public:
  using Exception::Exception;
};

// The arguments of a command line not yet read.
class Arguments {
 public:
  Arguments(int argc, char** argv) : argc_(argc), argv_(argv) {}
  // How many arguments the line holds, the program's name not counted.
  size_t Given() const { return argc_ > 1 ? static_cast<size_t>(argc_ - 1) : 0; }
  bool AtEnd() const { return next_ >= argc_; }
  // The next argument, read as it stands (an option's value). Precondition:
  // not AtEnd (std::logic_error).
  std::string_view Take();

 private:
  int argc_;
  char** argv_;
  int next_ = 1;
};

// What a program's switch table makes of one argument: read the next one, or
// stop reading (the first one decides what the program does).
enum class Reading { kGoOn, kDone };

// A program's own switches under the common conventions.
struct SwitchTable {
  std::string program;  // the name its version line gives
  std::vector<std::string> help_spellings = {"--help", "-h"};
  std::function<void()> print_help;  // on stdout
  // On stderr: what a usage error says, message first.
  std::function<void(const std::string& message)> print_usage_error;
  // Each argument that asks for neither help nor the version, in order; it
  // may take those after it from args (they then are not read here), and
  // raises EUsageError for an argument it refuses.
  std::function<Reading(std::string_view arg, Arguments& args)> read;
};

// Hands the arguments to table.read in order until it is done or they end.
// The first asking for help or the version prints it and ends the reading
// with 0; a usage error is printed and ends it with kUsageErrorStatus. The
// exit status when the program is to end at once, else none.
std::optional<int> ReadCommandLine(const SwitchTable& table, int argc, char** argv);

// A usage error the program finds after the reading (an argument missing):
// printed as table prints one; kUsageErrorStatus.
int UsageError(const SwitchTable& table, const std::string& message);

}  // namespace orva::platform

#endif  // ORVA_PLATFORM_OS_COMMAND_LINE_H_
