#include "platform/os/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/os/build_version.h"

namespace orva::platform {
namespace {

// A switch table of a program: "--opt VALUE" takes its value, "stop" ends
// the reading, "bad" is refused; every step is written to log.
SwitchTable TestTable(std::vector<std::string>& log) {
  SwitchTable table;
  table.program = "prog";
  table.help_spellings = {"--help", "-h", "/?"};
  table.print_help = [&log] { log.push_back("help"); };
  table.print_usage_error = [&log](const std::string& message) {
    log.push_back("usage error: " + message);
  };
  table.read = [&log](std::string_view arg, Arguments& args) {
    if (arg == "bad") throw EUsageError("bad argument");
    if (arg == "--opt") {
      if (args.AtEnd()) throw EUsageError("--opt needs a value");
      log.push_back("opt " + std::string(args.Take()));
      return Reading::kGoOn;
    }
    log.push_back("read " + std::string(arg));
    return arg == "stop" ? Reading::kDone : Reading::kGoOn;
  };
  return table;
}

// Arguments reach the table in order; the first asking for help or the
// version ends the reading with 0, a refused one with 2 and its message;
// an option's value is never read as a switch, and what follows the end of
// the reading is not read at all.
TEST(CommandLineTest, ArgumentsReachTheTableInOrderUnderTheConventions) {
  struct Case {
    std::vector<std::string> args;
    std::optional<int> status;
    std::vector<std::string> log;
    bool version = false;  // the version line printed on stdout
  };
  const Case cases[] = {
      {{}, std::nullopt, {}},
      {{"a", "b"}, std::nullopt, {"read a", "read b"}},
      {{"a", "--help", "b"}, 0, {"read a", "help"}},
      {{"/?"}, 0, {"help"}},
      {{"a", "--version", "--help"}, 0, {"read a"}, true},
      {{"--opt", "--help", "c"}, std::nullopt, {"opt --help", "read c"}},
      {{"stop", "bad", "--help"}, std::nullopt, {"read stop"}},
      {{"a", "bad", "--help"}, kUsageErrorStatus, {"read a", "usage error: bad argument"}},
      {{"--opt"}, kUsageErrorStatus, {"usage error: --opt needs a value"}},
  };
  for (const Case& c : cases) {
    std::string line = "prog";
    std::vector<char*> argv = {line.data()};
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
      argv.push_back(arg.data());
      line += " " + arg;
    }
    SCOPED_TRACE(line);
    std::vector<std::string> log;
    ::testing::internal::CaptureStdout();
    const std::optional<int> status =
        ReadCommandLine(TestTable(log), static_cast<int>(args.size() + 1), argv.data());
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(out, c.version ? VersionLine("prog") + "\n" : "");
  }
}

}  // namespace
}  // namespace orva::platform
