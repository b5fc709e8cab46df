/*
 * Tests the error-log helpers: file names and lines under three date formats, product and client
 * folders built from environment variables, and owner-only creation that refuses a planted link.
 * The tests change the process environment and umask and restore them before returning.
 */
#include "mumpsbridge/error_log.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "mumpsbridge/runtime_error.h"
#include "platform/os/temp_dir_for_tests.h"

namespace orva::mumpsbridge {
namespace {

// 14 December 2026 under three formats: the default drops its slashes to give 14122026, dotted
// keeps its dots, and the year-first format keeps its hyphens, while each line keeps the
// unfiltered date.
TEST(ErrorLogTest, FileNameHoldsTheDateWithoutPathCharacters) {
  const TDateTime day = EncodeDate(2026, 12, 14);
  FormatSettings dotted;
  dotted.date_separator = '.';
  dotted.short_date_format = "dd/mm/yyyy";
  FormatSettings iso;
  iso.date_separator = '-';
  iso.short_date_format = "yyyy/mm/dd";
  struct Case {
    const FormatSettings* fs;
    std::string name;
    std::string line_date;
  };
  const FormatSettings uk;
  const std::vector<Case> cases = {
      {&uk, "/f/bespokeerror14122026.log", "14/12/2026"},
      {&dotted, "/f/bespokeerror14.12.2026.log", "14.12.2026"},
      {&iso, "/f/bespokeerror2026-12-14.log", "2026-12-14"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorLogFileName("/f/", day, *c.fs), c.name);
    // The lines keep the regional format.
    EXPECT_EQ(
        ErrorLogLine(day, "Login Error", "10234", "Could not login to MSM", *c.fs),
        c.line_date + ". Login Error. Error Code10234. Description : Could not login to MSM\r\n");
  }
  // The next day gives a different file, so each day gets its own log.
  EXPECT_NE(ErrorLogFileName("/f/", day + 1), ErrorLogFileName("/f/", day));
}

TEST(ErrorLogTest, FoldersFromTheEnvironment) {
  struct Case {
    const char* program_files;  // null: unset
    const char* computer;
    std::string product;
    std::string client;
  };
  // Trailing slashes in the inputs are not doubled, and an unset or empty ProgramFiles falls back
  // to the folder set through ORVA_WINDIR.
  const std::vector<Case> cases = {
      {"/opt/Program Files", "PRACTICE1", "/opt/Program Files/VarnelSoft/Tessavo/",
       "//PRACTICE1/Tessavo/"},
      {"/opt/Program Files/", "PRACTICE1/", "/opt/Program Files/VarnelSoft/Tessavo/",
       "//PRACTICE1/Tessavo/"},
      {nullptr, nullptr, "/srv/orva-settings/VarnelSoft/Tessavo/", "///Tessavo/"},
      {"", "P2", "/srv/orva-settings/VarnelSoft/Tessavo/", "//P2/Tessavo/"},
  };
  setenv("ORVA_WINDIR", "/srv/orva-settings/", 1);
  for (const Case& c : cases) {
    if (c.program_files)
      setenv("ProgramFiles", c.program_files, 1);
    else
      unsetenv("ProgramFiles");
    if (c.computer)
      setenv("COMPUTERNAME", c.computer, 1);
    else
      unsetenv("COMPUTERNAME");
    EXPECT_EQ(ProductFolder(), c.product);
    EXPECT_EQ(ClientPath(), c.client);
  }
  // Clearing the variables keeps them from leaking into later tests.
  unsetenv("ProgramFiles");
  unsetenv("COMPUTERNAME");
  unsetenv("ORVA_WINDIR");
}

// The error log may hold patient details: it is its owner's only whatever
// the umask, and a link planted at its path is not written through.
TEST(ErrorLogTest, LogIsCreatedForItsOwnerOnly) {
  platform::testing::TempDirForTests dir;
  setenv("ProgramFiles", dir.path().c_str(), 1);
  // The folder is created beforehand because the log is opened inside it.
  std::filesystem::create_directories(dir / "VarnelSoft/Tessavo");
  // With umask 0 a plain create would not be restricted, so mode 0600 shows the mode is set
  // explicitly.
  const mode_t before = umask(0);
  AppendErrorLog("Login Error", "10234", "Could not login to MSM");
  // The second append goes to the same day's file, which is checked by finding 10235 in it.
  AppendErrorLog("Login Error", "10235", "Could not login to MSM");
  umask(before);
  const std::string path = ErrorLogFileName(ProductFolder(), Date());
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(platform::testing::TempDirForTests::ReadFile(path).find("Error Code10235"),
            std::string::npos);

  std::filesystem::remove(path);
  platform::testing::TempDirForTests::WriteFile(dir / "target", "keep");
  // A link at the log's path must make the append raise and leave the target unchanged.
  std::filesystem::create_symlink(dir / "target", path);
  EXPECT_THROW(AppendErrorLog("Login Error", "1", "x"), EErrorLogFailure);
  EXPECT_EQ(platform::testing::TempDirForTests::ReadFile(dir / "target"), "keep");
  unsetenv("ProgramFiles");
}

}  // namespace
}  // namespace orva::mumpsbridge
