// The driver end to end: a child process that loads the built library.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "platform/os/temp_dir_for_tests.h"
#include "setup/export_table.h"
#include "setup/setup_for_tests.h"

namespace orva::setup {
namespace {

using platform::testing::TempDirForTests;

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Exit status of the child, or -1 when it did not exit normally (for example when killed by a
// signal), with the stdout and stderr it left.
struct DriverRun {
  int status;
  std::string out;
  std::string err;
};

// Splits on '\n' only: a trailing piece with no newline is dropped and a CR stays in its line, so
// "a\nb" gives {"a"} and empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  return lines;
}

// Each test gets a fresh temporary folder as the platform folders, so the settings land in
// dir_/windows and the exports' log in dir_/tmp, as the tests below expect.
class OrvaSetupTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_.UseAsPlatformFolders(); }

  // args are passed through the shell, each in single quotes.
  DriverRun RunDriver(const std::vector<std::string>& args, const std::string& program = "") {
    // An empty program runs the built driver; a path runs that copy instead, such as the one
    // placed alone in its own folder.
    std::string cmd =
        "'" + (program.empty() ? std::string(ORVA_BIN_DIR) + "/orva-setup" : program) + "'";
    // Each argument sits in one pair of single quotes, so none may contain a single quote.
    for (const std::string& a : args) cmd += " '" + a + "'";
    // Both files are overwritten on every run, so a DriverRun holds only the output of its own
    // run.
    cmd += " >'" + (dir_ / "out") + "' 2>'" + (dir_ / "err") + "'";
    const int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, TempDirForTests::ReadFile(dir_ / "out"),
            TempDirForTests::ReadFile(dir_ / "err")};
  }

  TempDirForTests dir_;
};

// The status is the exports' own report: a failure flag given already set,
// or one the export never writes, counts for nothing; a failure the export
// sets (again) does, and the block shows the given flags as they were.
TEST_F(OrvaSetupTest, ExitStatusIsWhatTheExportsThemselvesReported) {
  // Gives the ISAPI exports a manager password in the settings folder, with the mode 600 that
  // --install-settings would leave.
  TempDirForTests::WriteFile(dir_ / "windows/VrBriskZeosLib.ini",
                             "[WebExtension]\r\nManagerPassword=pw\r\n");
  chmod((dir_ / "windows/VrBriskZeosLib.ini").c_str(), 0600);
  // Answers as a powered-on extension, so an ISAPILoad against up succeeds while one against down
  // fails.
  testing::LoopbackHttpServer on(
      testing::LoopbackHttpServer::Response("200 OK", "<p>ISAPI extension is powered on.</p>"));
  const std::string up = "ISAPI_URL=" + on.url();
  const std::string down = "ISAPI_URL=http://127.0.0.1:9/manager";  // nothing listens
  struct Case {
    const char* label;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> lines;
  };
  // For example, VRSERROR=Y is marked before VrCheckForService, which writes N, so the status is
  // 0; with HTTP_ERROR=Y and down, ISAPILoad writes Y over the mark, so the status is 1; CSLogging
  // never writes ADO_DBERROR, so the given Y is ignored.
  const Case cases[] = {
      {"another export's flag given set",
       {"SCRIPTSUCCESS=No", "SERVICE_NAME=ssh", "VrCheckForService"},
       0,
       {"SCRIPTSUCCESS=No", "VRSERROR=N"}},
      {"its own flag given set, reset by the export",
       {"VRSERROR=Y", "SERVICE_NAME=ssh", "VrCheckForService"},
       0,
       {"VRSERROR=N"}},
      {"HTTP_ERROR given set, the switch obeyed",
       {"HTTP_ERROR=Y", up, "ISAPILoad"},
       0,
       {"HTTP_ERROR=Y"}},
      {"ADO_DBERROR given to an export without a login",
       {"ADO_DBERROR=Y", "CSLogging"},
       0,
       {"ADO_DBERROR=Y"}},
      {"HTTP_ERROR given set, the switch failed",
       {"HTTP_ERROR=Y", down, "ISAPILoad"},
       1,
       {"HTTP_ERROR=Y"}},
      {"the switch failed", {"HTTP_ERROR=N", down, "ISAPIUnload"}, 1, {"HTTP_ERROR=Y"}},
      {"a failure, then a success",
       {down, "SERVICE_NAME=ssh", "ISAPILoad", "VrCheckForService"},
       1,
       {"HTTP_ERROR=Y", "VRSERROR=N"}},
  };
  for (const Case& c : cases) {
    // Names the case in any failure message, since every case shares the same expectations.
    SCOPED_TRACE(c.label);
    const DriverRun r = RunDriver(c.args);
    // Shows both streams on a mismatch; the block on stdout holds the flags as they ended.
    EXPECT_EQ(r.status, c.status) << r.err << r.out;
    for (const std::string& line : c.lines) EXPECT_THAT(Lines(r.out), Contains(line)) << r.out;
  }
}

// What cannot be read, loaded or written is a failure, named, not a usage
// error.
TEST_F(OrvaSetupTest, WhatCannotBeReadOrLoadedFailsWithStatusOne) {
  // The program alone in a folder of its own, with a library that is none
  // beside it and no shipped settings.
  std::filesystem::create_directories(dir_ / "alone/bin");
  // A file that is no library sits beside the copy, so dlopen fails on that exact path, and no
  // share folder exists, so --install-settings finds no shipped settings.
  std::filesystem::create_directories(dir_ / "alone/lib");
  std::filesystem::copy_file(std::string(ORVA_BIN_DIR) + "/orva-setup",
                             dir_ / "alone/bin/orva-setup");
  TempDirForTests::WriteFile(dir_ / "alone/lib/libVrBriskZeosLib.so", "not a library");
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string named;
  };
  // Each case must end with status 1 and a named cause, with no usage text and no "returned" line,
  // because no export is called.
  const Case cases[] = {
      {"",
       {"--vars", "/nonexistent/vars", "CSLogging"},
       "orva-setup: cannot read /nonexistent/vars: No such file or directory"},
      {dir_ / "alone/bin/orva-setup",
       {"CSLogging"},
       "orva-setup: cannot load " + (dir_ / "alone/bin/../lib/libVrBriskZeosLib.so")},
      {dir_ / "alone/bin/orva-setup", {"--install-settings"}, "the shipped settings"},
  };
  // The trace names the expected message, since the cases have no labels.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    const DriverRun r = RunDriver(c.args, c.program);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.named));
    EXPECT_THAT(r.err, Not(HasSubstr("Usage:")));
    EXPECT_THAT(r.err, Not(HasSubstr("returned")));
  }
}

TEST_F(OrvaSetupTest, CallsExportsInOrderAndPrintsTheBlock) {
  // Tests the file reading: CR line ends are stripped and the blank line is skipped; SERVICE_NAME
  // is given again on the command line.
  TempDirForTests::WriteFile(dir_ / "vars", "SERVICE_NAME=orva\r\nADO_PASSWORD=from-file\r\n\r\n");
  const DriverRun r = RunDriver({"--vars", dir_ / "vars", "CSMESSAGE=hello", "SA_PASSWORD=arg-pw",
                                 "SERVICE_NAME=orva-data", "CSLogging", "VrCheckForService"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "CSLogging returned 0\nVrCheckForService returned -1\n");
  // Block order: the given variables in the order first written, so SERVICE_NAME stays first but
  // holds the later value orva-data; then the variables the exports added; names holding PASSWORD
  // print as ***.
  EXPECT_THAT(
      Lines(r.out),
      ElementsAre("SERVICE_NAME=orva-data", "ADO_PASSWORD=***", "CSMESSAGE=", "SA_PASSWORD=***",
                  "CSENTERMETHOD=", "CSEXITMETHOD=", "CSSEPARATOR=", "CSTEXTFILE=", "VRSERROR=N",
                  "VRSERRORMSG=", "SERVICE_INSTALLED=N", "SERVICE_RUNNING=N"));
  const std::string log = TempDirForTests::ReadFile(dir_ / "tmp/BriskInst.csl");
  EXPECT_THAT(log, HasSubstr("Brisk Logging\tMessage\thello"));
  EXPECT_THAT(log, HasSubstr("Messages\tExitMethod\tVrCheckForService"));
  // The password from the file must not reach the log, only its masked form on stdout.
  EXPECT_THAT(log, Not(HasSubstr("from-file")));
}

// Exports are checked while the command line is read, before the library is loaded, so every case
// ends with status 2 and an empty stdout.
TEST_F(OrvaSetupTest, UsageErrorsAndMissingExportsCallNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {},                    // no export
      {"CSLogging", "A=1"},  // a variable after an export
      {"=x", "CSLogging"},   // no name
      {"--vars"},            // no file
      {"--bogus", "CSLogging"},
      {"CSMESSAGE=m", "CSLogging", "NoSuchExport"},
      // Symbols of the library's dependencies and its own inner functions are
      // no exports: calling them with a block would crash the process.
      {"CSLogging", "free"},
      {"dlsym"},
      {"csLogging"},
      {"--install-settings", "CSLogging"},
  };
  for (const auto& args : cases) {
    const DriverRun r = RunDriver(args);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
    EXPECT_THAT(r.err, Not(HasSubstr("CSLogging returned"))) << ::testing::PrintToString(args);
    EXPECT_EQ(r.out, "");
  }
  // free is a symbol the library can reach, yet the name table refuses it.
  EXPECT_THAT(RunDriver({"CSLogging", "free"}).err,
              HasSubstr("orva-setup: free is not an export of the set-up library"));
  // No CSLogging call happened in any case, since it would have created this log.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "tmp/BriskInst.csl"));
}

// Every name the driver accepts is an export of the built library.
TEST(ExportTableTest, EveryListedNameIsExportedByTheLibrary) {
  // Loads the built library directly, not through the driver, to check each table name against its
  // real symbols.
  void* library = dlopen(ORVA_LIB_DIR "/libVrBriskZeosLib.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const ExportInfo& e : kExports)
    EXPECT_NE(dlsym(library, std::string(e.name).c_str()), nullptr) << e.name;
  dlclose(library);
  // Names are matched exactly: isapiload is refused although ISAPILoad is listed.
  EXPECT_EQ(FindExport("free"), nullptr);
  EXPECT_EQ(FindExport("isapiload"), nullptr);
}

// Three runs: the first writes the file, the second keeps an existing one, and the third meets a
// link at the path.
TEST_F(OrvaSetupTest, InstallSettingsWritesTheShippedFileOnceWithMode600) {
  const std::string path = dir_ / "windows/VrBriskZeosLib.ini";
  DriverRun r = RunDriver({"--install-settings"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Wrote " + path + "\n");
  EXPECT_THAT(TempDirForTests::ReadFile(path), HasSubstr("[WebExtension]"));
  EXPECT_THAT(TempDirForTests::ReadFile(path), HasSubstr("SQLLogin="));
  struct stat st {};
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // An installation's own settings are never overwritten.
  TempDirForTests::WriteFile(path, "[WebExtension]\r\nManagerPassword=own\r\n");
  r = RunDriver({"--install-settings"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Kept " + path + "\n");
  EXPECT_EQ(TempDirForTests::ReadFile(path), "[WebExtension]\r\nManagerPassword=own\r\n");

  // Nor is a link at the path followed.
  std::filesystem::remove(path);
  TempDirForTests::WriteFile(dir_ / "elsewhere", "keep");
  // A link at the path makes the create-new write fail; lstat then finds the link and reports
  // Kept, so its target must stay unchanged.
  std::filesystem::create_symlink(dir_ / "elsewhere", path);
  r = RunDriver({"--install-settings"});
  EXPECT_EQ(TempDirForTests::ReadFile(dir_ / "elsewhere"), "keep");
}

// Help prints each export with the variables it reads and writes, and its exit status is 0.
TEST_F(OrvaSetupTest, HelpDescribesTheCallAndEachExportsVariables) {
  const DriverRun r = RunDriver({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("Usage: orva-setup [--vars FILE] [NAME=VALUE ...] EXPORT"));
  EXPECT_THAT(r.out, HasSubstr("Exit status"));
  EXPECT_THAT(r.out, HasSubstr("  ISAPILoad\n      reads  ISAPI_URL\n"
                               "      writes HTTP_ERROR HTTP_ERRORMSG\n"));
  EXPECT_THAT(r.out, HasSubstr("  DBExists\n      reads  ADO_DBNAME, and those of the login\n"
                               "      writes DBEXISTS"));
  EXPECT_THAT(r.out, HasSubstr("  the login (of the exports that name it)\n      reads  TEMP"));
  EXPECT_THAT(r.out, HasSubstr("ZEOS_DBNAME"));
  for (const ExportInfo& e : kExports)
    EXPECT_THAT(r.out, HasSubstr("  " + std::string(e.name) + "\n"));
}

}  // namespace
}  // namespace orva::setup
