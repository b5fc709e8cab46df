// The driver end to end: a child process that loads the built library.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "platform/temp_dir_for_tests.h"

namespace orva::setup {
namespace {

using platform::testing::TempDirForTests;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

struct DriverRun {
  int status;
  std::string out;
  std::string err;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  return lines;
}

class OrvaSetupTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_.UseAsPlatformFolders(); }

  // args are passed through the shell, each in single quotes.
  DriverRun RunDriver(const std::vector<std::string>& args) {
    std::string cmd = std::string("'") + ORVA_BIN_DIR + "/orva-setup'";
    for (const std::string& a : args) cmd += " '" + a + "'";
    cmd += " >'" + (dir_ / "out") + "' 2>'" + (dir_ / "err") + "'";
    const int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, TempDirForTests::ReadFile(dir_ / "out"),
            TempDirForTests::ReadFile(dir_ / "err")};
  }

  TempDirForTests dir_;
};

TEST_F(OrvaSetupTest, CallsExportsInOrderAndPrintsTheBlock) {
  TempDirForTests::WriteFile(dir_ / "vars", "SERVICE_NAME=orva\r\nADO_PASSWORD=from-file\r\n\r\n");
  const DriverRun r = RunDriver({"--vars", dir_ / "vars", "CSMESSAGE=hello", "SA_PASSWORD=arg-pw",
                                 "SERVICE_NAME=orva-data", "CSLogging", "VrCheckForService"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "CSLogging returned 0\nVrCheckForService returned -1\n");
  EXPECT_THAT(
      Lines(r.out),
      ElementsAre("SERVICE_NAME=orva-data", "ADO_PASSWORD=***", "CSMESSAGE=", "SA_PASSWORD=***",
                  "CSENTERMETHOD=", "CSEXITMETHOD=", "CSSEPARATOR=", "CSTEXTFILE=", "VRSERROR=N",
                  "VRSERRORMSG=", "SERVICE_INSTALLED=N", "SERVICE_RUNNING=N"));
  const std::string log = TempDirForTests::ReadFile(dir_ / "tmp/BriskInst.csl");
  EXPECT_THAT(log, HasSubstr("Brisk Logging\tMessage\thello"));
  EXPECT_THAT(log, HasSubstr("Messages\tExitMethod\tVrCheckForService"));
  EXPECT_THAT(log, Not(HasSubstr("from-file")));
}

TEST_F(OrvaSetupTest, UsageErrorsAndMissingExportsCallNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {},                    // no export
      {"CSLogging", "A=1"},  // a variable after an export
      {"=x", "CSLogging"},   // no name
      {"--vars"},            // no file
      {"--vars", "/nonexistent/vars", "CSLogging"},
      {"--bogus", "CSLogging"},
      {"CSMESSAGE=m", "CSLogging", "NoSuchExport"},
  };
  for (const auto& args : cases) {
    const DriverRun r = RunDriver(args);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
    EXPECT_THAT(r.err, Not(HasSubstr("CSLogging returned"))) << ::testing::PrintToString(args);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "tmp/BriskInst.csl"));
}

TEST_F(OrvaSetupTest, HelpDescribesTheCall) {
  const DriverRun r = RunDriver({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("Usage: orva-setup [--vars FILE] [NAME=VALUE ...] EXPORT"));
  EXPECT_THAT(r.out, HasSubstr("Exit status"));
}

}  // namespace
}  // namespace orva::setup
