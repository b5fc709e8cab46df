// The programs' --version, --help and usage errors as an operator or a
// script meets them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <regex>
#include <string>

namespace orva::tools {
namespace {

// Runs each built program through a shell, with stderr merged into stdout, and checks what
// --version, --help, usage errors and hand-started plug-ins print and how they exit. Output holds
// the exit status and all text the program wrote. The status stays -1 when popen fails or the
// program does not exit normally.
struct Output {
  int status = -1;
  std::string text;
};

// Runs ORVA_BIN_DIR/program with args through popen and reads until end of stream. The args reach
// the shell unquoted, so an empty args runs the program with nothing after its name.
Output RunProgram(const std::string& program, const std::string& args) {
  Output out;
  const std::string command = std::string(ORVA_BIN_DIR) + "/" + program + " " + args + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  // fread returns 0 at end of stream or on a read error, and either ends the loop; each chunk of
  // up to 4096 bytes is appended as it comes.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.text.append(buf, n);
  const int status = pclose(p);
  // pclose gives the wait status, so only a normal exit yields an exit code; a program ended by a
  // signal gives -1.
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

TEST(ProgramOptionsTest, VersionNamesTheProjectVersionAndTheCommit) {
  for (const char* program : {"OrvaDataService", "orva-client", "orva-setup", "orva-register",
                              "VrEMISOrvaServerIF", "VrBespokeCOMServer"}) {
    SCOPED_TRACE(program);
    const Output out = RunProgram(program, "--version");
    EXPECT_EQ(out.status, 0) << out.text;
    // Example: orva-register must print exactly its name, the project version and "(commit
    // abc1234)" with a newline. The hash is 7 to 40 lowercase hex digits or the word unknown, and
    // regex_match requires the whole output to match.
    const std::regex line(std::string(program) + " " + ORVA_PROJECT_VERSION_FOR_TESTS +
                          R"( \(commit ([0-9a-f]{7,40}|unknown)\)\n)");
    EXPECT_TRUE(std::regex_match(out.text, line)) << out.text;
  }
}

TEST(ProgramOptionsTest, HelpNamesTheSettingsFolderAndTheRegistrationSwitches) {
  struct Case {
    const char* program;
    std::vector<std::string> named;
  };
  const Case cases[] = {
      {"OrvaDataService", {"ORVA_WINDIR", "--install", "--uninstall", "--version"}},
      {"VrEMISOrvaServerIF", {"/regserver", "/unregserver", "VrEMISOrvaServerIF.LVOrvaServerIF"}},
      {"VrBespokeCOMServer", {"/regserver", "/unregserver", "VrBespokeCOMServer.VrBespokeDataIF"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const Output out = RunProgram(c.program, "--help");
    EXPECT_EQ(out.status, 0) << out.text;
    // Each name only has to appear somewhere in the help text, in any order.
    for (const std::string& name : c.named) {
      EXPECT_NE(out.text.find(name), std::string::npos) << name << "\n" << out.text;
    }
  }
}

// A usage error exits 2 whatever the program, naming what was wrong.
TEST(ProgramOptionsTest, UsageErrorsExitTwo) {
  struct Case {
    const char* program;
    const char* args;
    const char* named;
  };
  const Case cases[] = {
      {"OrvaDataService", "--bogus", "--bogus"},
      {"OrvaDataService", "--unit-dir", "--unit-dir"},
      {"orva-client", "--bogus CheckConnection", "--bogus"},
      {"orva-client", "", "operation"},
      {"orva-register", "", "libraries"},
      {"orva-register", "--bogus x.so", "--bogus"},
      {"orva-setup", "--bogus", "--bogus"},
      {"VrEMISOrvaServerIF", "/bogus", "/bogus"},
      {"VrBespokeCOMServer", "--bogus", "--bogus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args);
    const Output out = RunProgram(c.program, c.args);
    // Exit status 2 is required in every case, including a missing required argument given as
    // empty args.
    EXPECT_EQ(out.status, 2) << out.text;
    EXPECT_NE(out.text.find(c.named), std::string::npos) << out.text;
  }
}

// A plug-in started by hand, whatever it is given, says that it cannot run
// stand alone; an unknown argument is named as well.
TEST(ProgramOptionsTest, PlugInsStartedByHandShowTheStandAloneMessage) {
  struct Program {
    const char* name;
    const char* message;
  };
  const Program programs[] = {
      {"VrEMISOrvaServerIF", "The EMIS LV Tessavo plugin cannot be run stand alone\n"},
      {"VrBespokeCOMServer", "The EMIS LV BespokeData Tessavo plugin cannot be run stand alone\n"},
  };
  struct Start {
    const char* args;
    int status;
    const char* named;  // besides the message
  };
  // An empty named string always passes the find check below, since finding an empty string
  // returns 0.
  const Start starts[] = {
      {"", 1, ""},
      {"/bogus", 2, "unknown argument /bogus"},
      {"report.xml", 2, "unknown argument report.xml"},
      {"-Embedding", 1, ""},  // without the data service's connection
  };
  for (const Program& p : programs) {
    for (const Start& s : starts) {
      SCOPED_TRACE(std::string(p.name) + " " + s.args);
      const Output out = RunProgram(p.name, s.args);
      EXPECT_EQ(out.status, s.status) << out.text;
      EXPECT_TRUE(out.text.starts_with(p.message)) << out.text;
      EXPECT_NE(out.text.find(s.named), std::string::npos) << out.text;
    }
  }
}

}  // namespace
}  // namespace orva::tools
