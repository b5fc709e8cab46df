#include "mumpsbridge/error_log.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace orva::mumpsbridge {
namespace {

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
  EXPECT_NE(ErrorLogFileName("/f/", day + 1), ErrorLogFileName("/f/", day));
}

TEST(ErrorLogTest, FoldersFromTheEnvironment) {
  struct Case {
    const char* program_files;  // null: unset
    const char* computer;
    std::string product;
    std::string client;
  };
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
  unsetenv("ProgramFiles");
  unsetenv("COMPUTERNAME");
  unsetenv("ORVA_WINDIR");
}

}  // namespace
}  // namespace orva::mumpsbridge
