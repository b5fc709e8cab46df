/*
 * Table-driven tests pin the current behaviour of the parsing and string helpers and of
 * GetProgramFilesDir. The logging and registry tests first point the platform folders at a fresh
 * temporary directory, so the log file and registry writes land there and each run starts empty.
 * The expectations record edge cases as they stand: every fourth year counts as a leap year,
 * GetPeriod can return negative days, and two-digit years are read literally.
 */
#include "common/vrParseData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/extraction_states.h"
#include "common/uVrLogging.h"
#include "common/vrOSUtilities.h"
#include "platform/os/registry.h"
#include "platform/os/temp_dir_for_tests.h"

namespace orva::common {
namespace {

TEST(ParseDataTest, SQLStr) {
  EXPECT_EQ(SQLStr(""), "NULL");
  // Double quotes are also escaped to two single quotes, so an embedded quote never ends the
  // literal.
  EXPECT_EQ(SQLStr("O'Brien"), "'O''Brien'");
  EXPECT_EQ(SQLStr("a\"b"), "'a''b'");
  EXPECT_EQ(SQLStr("x'; DROP TABLE t; --"), "'x''; DROP TABLE t; --'");
}

TEST(ParseDataTest, VariantConversions) {
  EXPECT_TRUE(StrToDateTimeVar("").IsNull());
  EXPECT_TRUE(StrToDateTimeVar("31.02.2004").IsNull());
  const Variant d = StrToDateTimeVar("29.02.2004");
  ASSERT_EQ(d.type(), varDate);
  EXPECT_EQ(d.raw_double(), EncodeDate(2004, 2, 29));
  // A time of day after the date is kept in the value.
  EXPECT_EQ(StrToDateTimeVar("29/02/2004 10:30").raw_double(),
            EncodeDate(2004, 2, 29) + EncodeTime(10, 30, 0, 0));

  EXPECT_TRUE(StrToIntVar("").IsNull());
  EXPECT_TRUE(StrToIntVar("12a").IsNull());
  // A value outside the 32-bit range gives Null.
  EXPECT_TRUE(StrToIntVar("99999999999").IsNull());
  EXPECT_EQ(StrToIntVar("-42"), Variant(-42));

  EXPECT_TRUE(YNToBool("Y"));
  EXPECT_TRUE(YNToBool("Yes"));
  // Only a capital Y counts as true.
  EXPECT_FALSE(YNToBool("yes"));
  EXPECT_FALSE(YNToBool(""));
  EXPECT_FALSE(YNToBool("N"));
}

TEST(ParseDataTest, DaysInMonth) {
  struct Case {
    int month, year, days;
  } cases[] = {{1, 2003, 31},  {2, 2003, 28},  {2, 2004, 29}, {2, 1900, 29},  // every fourth year
               {4, 2004, 30},  {12, 2004, 31}, {0, 2004, 31}, {13, 2004, 0},
               {-1, 2004, 30}, {-12, 2004, 0}};
  for (const Case& c : cases) EXPECT_EQ(DaysInMonth(c.month, c.year), c.days) << c.month;
}

// The second case borrows February 2003: 28 + 1 - 31 = -2 days. The fourth shows that the times of
// day are ignored.
TEST(ParseDataTest, GetPeriod) {
  struct Case {
    TDateTime from, to;
    int years, months, days;
  } cases[] = {
      {EncodeDate(2000, 3, 15), EncodeDate(2004, 3, 14), 3, 11, 28},
      {EncodeDate(2003, 1, 31), EncodeDate(2003, 3, 1), 0, 1, -2},
      {EncodeDate(2000, 1, 1), EncodeDate(2000, 1, 1), 0, 0, 0},
      {EncodeDate(1990, 6, 10) + 0.9, EncodeDate(2004, 6, 10) + 0.1, 14, 0, 0},
      {EncodeDate(2003, 12, 31), EncodeDate(2004, 1, 1), 0, 0, 1},
      {EncodeDate(2004, 5, 1), EncodeDate(2003, 1, 1), 0, 8, 0},  // end before start
  };
  for (const Case& c : cases) {
    // The outputs start at 99, so a case that leaves them unset shows up.
    uint16_t y = 99, m = 99;
    int16_t d = 99;
    GetPeriod(c.from, c.to, y, m, d);
    EXPECT_EQ(std::vector<int>({y, m, d}), std::vector<int>({c.years, c.months, c.days}))
        << DateToStr(c.from) << " " << DateToStr(c.to);
  }
}

TEST(ParseDataTest, GetPeriodFailureLeavesOutputsAndGoesToTheLog) {
  platform::testing::TempDirForTests dir;
  // The platform folders must point at the temp folder before StartLog, so the log file is created
  // there.
  dir.UseAsPlatformFolders();
  VarnelLog().StartLog("test", dir / "log.txt", "", "", true, "", 0, 0, false);
  uint16_t y = 7, m = 8;
  int16_t d = 9;
  // A NaN start makes GetPeriod fail internally; the outputs must keep 7, 8 and 9, and the error
  // line must reach the log.
  GetPeriod(std::nan(""), EncodeDate(2004, 1, 1), y, m, d);
  EXPECT_EQ(std::vector<int>({y, m, d}), std::vector<int>({7, 8, 9}));
  EXPECT_NE(
      platform::testing::TempDirForTests::ReadFile(dir / "log.log").find(": Error: [Get Period ] "),
      std::string::npos);
}

TEST(ParseDataTest, YYYYMMDDAndIntDates) {
  struct Case {
    const char* text;
    TDateTime expected;  // kInvalidDate for Null
  } cases[] = {
      {"20040229", EncodeDate(2004, 2, 29)},
      {"20040000", EncodeDate(2004, 1, 1)},
      {"20030229", kInvalidDate},
      {"123", kInvalidDate},
      {"2004022", kInvalidDate},
      {"200402290", kInvalidDate},
      {"2004-229", kInvalidDate},
      {"20-40229", kInvalidDate},
      {"2004.229", kInvalidDate},
      {"00000101", kInvalidDate},
  };
  // "2004-229", "20-40229" and "2004.229" pass IsNumericStr and must still give Null; "00000101"
  // has year 0.
  for (const Case& c : cases) {
    const Variant v = YYYYMMDDToDateVar(c.text);
    if (c.expected == kInvalidDate) {
      EXPECT_TRUE(v.IsNull()) << c.text;
    } else {
      ASSERT_EQ(v.type(), varDate) << c.text;
      EXPECT_EQ(v.raw_double(), c.expected) << c.text;
    }
  }
  EXPECT_EQ(IntDateToDateTime(20040229), EncodeDate(2004, 2, 29));
  EXPECT_EQ(IntDateToDateTime(20040000), EncodeDate(2004, 1, 1));
  EXPECT_EQ(IntDateToDateTime(20030229), kInvalidDate);
  EXPECT_EQ(IntDateToDateTime(123), kInvalidDate);
  // "-2004022" is eight characters and numeric by IsNumericStr, yet it still gives kInvalidDate.
  EXPECT_EQ(IntDateToDateTime(-2004022), kInvalidDate);
  EXPECT_EQ(MakeDate(2004, 2, 29), EncodeDate(2004, 2, 29));
  // MakeDate raises where YYYYMMDDToDateVar would return Null.
  EXPECT_THROW(MakeDate(2003, 2, 29), EConvertError);
}

// The last case rounds to the next day's millisecond count and gives the full 1440, while
// 0:01:59.999 still truncates to 1 minute.
TEST(ParseDataTest, DateTimeToMinutes) {
  struct Case {
    TDateTime dt;
    int32_t minutes;
  } cases[] = {{1.5, 2160},
               {-1.25, -1800},
               {0, 0},
               {-0.5, -720},
               {EncodeTime(0, 1, 59, 999), 1},
               {1 - 0.4 / 86400000.0, 1440}};  // within half a millisecond of the next day
  for (const Case& c : cases) EXPECT_EQ(DateTimeToMinutes(c.dt), c.minutes) << c.dt;
}

TEST(ParseDataTest, IdentifierAlphabet) {
  struct Case {
    char c;
    int value;
  } cases[] = {{'1', 1},  {'9', 9},  {'?', 10}, {'@', 11}, {'A', 12}, {'Z', 37},
               {'a', 38}, {'z', 63}, {'0', 0},  {'+', 0},  {'/', 0},  {'\xC0', 0}};
  // '0', '+', '/' and a byte above 127 fall outside the alphabet and count 0.
  for (const Case& c : cases) EXPECT_EQ(Base64CharValue(c.c), c.value) << c.c;
  EXPECT_EQ(DecodeBase64ID("1111"), 262144 + 4096 + 64 + 1);
  // 63 * (262144 + 4096 + 64 + 1) = 16777215.
  EXPECT_EQ(DecodeBase64ID("zzzz"), (1 << 24) - 1);
  EXPECT_EQ(DecodeBase64ID("0000"), 0);
  // Any length other than four gives 0.
  EXPECT_EQ(DecodeBase64ID("zzz"), 0);
  EXPECT_EQ(DecodeBase64ID("zzzzz"), 0);
}

TEST(ParseDataTest, DBDateStrToDateTime) {
  const TDateTime dec31 = EncodeDate(2004, 12, 31);
  struct Case {
    const char* text;
    TIntDBType db_type;
    TDateTime expected;
  } cases[] = {
      {"'31/12/2004'", TIntDBType::dbSQLServerUK, dec31},
      {"'31/12/2004'", TIntDBType::dbInformix, dec31},
      {"31/12/2004", static_cast<TIntDBType>(99), dec31},
      {"'31/12/2004'", TIntDBType::dbInterBase, kInvalidDate},  // month 31
      {"12/31/2004", TIntDBType::dbInterBase, dec31},
      {"12-31-2004", TIntDBType::dbParadox, dec31},
      {"20041231", TIntDBType::dbSQLServer, dec31},
      {"2004-12-31", TIntDBType::dbMySQL, dec31},
      {"01/02/04", TIntDBType::dbSQLServerUK, EncodeDate(4, 2, 1)},  // year 4, not 2004
      {"1/2/2004", TIntDBType::dbSQLServerUK, kInvalidDate},
      {"'1/2/04'", TIntDBType::dbSQLServerUK, kInvalidDate},  // too short without its quotes
      {"xx/12/2004", TIntDBType::dbSQLServerUK, kInvalidDate},
      {"", TIntDBType::dbSQLServerUK, kInvalidDate},
  };
  // Type 99 takes the default day-first layout, and "12-31-2004" passes for Paradox because
  // separators are not compared.
  for (const Case& c : cases)
    EXPECT_EQ(DBDateStrToDateTime(c.text, c.db_type), c.expected)
        << c.text << " " << ToInt(c.db_type);
}

TEST(OSUtilitiesTest, ProgramFilesDirFromTheRegistry) {
  platform::testing::TempDirForTests dir;
  dir.UseAsPlatformFolders();
  // Before the key exists the read-only open fails, so the result is "".
  EXPECT_EQ(GetProgramFilesDir(), "");
  platform::TRegistry reg(platform::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion", true));
  // The key now exists without the value, and the result is still "".
  EXPECT_EQ(GetProgramFilesDir(), "");
  reg.WriteString("ProgramFilesDir", "/opt/Program Files");
  EXPECT_EQ(GetProgramFilesDir(), "/opt/Program Files");
}

}  // namespace
}  // namespace orva::common
