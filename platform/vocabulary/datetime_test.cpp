/*
 * Tests the date-time vocabulary, where a TDateTime counts days from 1899-12-30 and holds the time
 * of day as the fraction. The tests cover encoding and decoding that count, the patterns
 * FormatDateTime understands, and the text readers TryStrToDateTime, TryStrToDate and
 * TryStrToTime. A format-then-parse round trip closes the file. Most cases use default
 * FormatSettings, whose day/month/year order, "/" separator and 24-hour times show in the expected
 * texts; one test supplies its own settings.
 */
#include "platform/vocabulary/datetime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace orva::platform {
namespace {

// Whole days plus the time as a fraction of a day, so At(2004, 2, 29, 12) is 38046.5.
TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return EncodeDate(y, mo, d) + EncodeTime(h, mi, s, ms);
}

TEST(DateTimeTest, Calendar) {
  // Day zero is 1899-12-30, so 1900-01-01 is day 2 and 2004-02-29 is day 38046.
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2);
  EXPECT_EQ(EncodeDate(2004, 2, 29), 38046);
  TDateTime dt;
  EXPECT_FALSE(TryEncodeDate(2003, 2, 29, dt));
  EXPECT_FALSE(TryEncodeDate(2004, 13, 1, dt));
  // 1900 is divisible by 100 but not by 400, so it is not a leap year; 2000 is divisible by 400
  // and is one.
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, dt));
  EXPECT_TRUE(TryEncodeDate(2000, 2, 29, dt));
  // Month 0 is out of range and yields 0 days rather than an error.
  EXPECT_EQ(DaysInAMonth(2004, 0), 0);
  EXPECT_EQ(DayOfWeek(0), 7);                        // a Saturday
  EXPECT_EQ(DayOfWeek(EncodeDate(2004, 2, 29)), 1);  // a Sunday
  // The date part of -1.25 is day -1, 1899-12-29, a Friday, which is 6 when Sunday counts as 1.
  EXPECT_EQ(DayOfWeek(-1.25), 6);

  // Each case decodes one value into seven fields and compares them as one vector, so a failure
  // shows every field at once.
  struct Case {
    TDateTime dt;
    int y, mo, d, h, mi, s, ms;
  } cases[] = {
      {At(2004, 2, 29, 13, 5, 9, 7), 2004, 2, 29, 13, 5, 9, 7},
      {-1.25, 1899, 12, 29, 6, 0, 0, 0},  // the time from the fraction's magnitude
      {-0.5, 1899, 12, 30, 12, 0, 0, 0},
      // Within half a millisecond of midnight: the next day, in date and time alike.
      {EncodeDate(2004, 2, 29) + 1 - 0.4 / 86400000.0, 2004, 3, 1, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    int y, mo, d, h, mi, s, ms;
    DecodeDate(c.dt, y, mo, d);
    // DecodeTime reads the same value as DecodeDate, so the near-midnight case checks that both
    // round to the same instant.
    DecodeTime(c.dt, h, mi, s, ms);
    EXPECT_EQ(std::vector<int>({y, mo, d, h, mi, s, ms}),
              std::vector<int>({c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms}))
        << c.dt;
  }
}

TEST(DateTimeTest, FormatPatterns) {
  // The afternoon serves the 24-hour and pm cases, 00:30 serves the 12 AM cases, and the bare date
  // shows "c" leaving out a zero time.
  const TDateTime afternoon = At(2004, 2, 29, 13, 5, 9, 7);
  const TDateTime night = At(2004, 3, 1, 0, 30);
  const TDateTime midnight = EncodeDate(2004, 3, 1);
  struct Case {
    const char* format;
    TDateTime dt;
    const char* expected;
  } cases[] = {
      {"d/m/yy", afternoon, "29/2/04"},
      {"dd/mm/yyyy", afternoon, "29/02/2004"},
      {"y yyy", afternoon, "04 2004"},
      {"ddd dddd", afternoon, "Sun Sunday"},
      {"aaa aaaa", afternoon, "Sun Sunday"},
      {"mmm mmmm", afternoon, "Feb February"},
      {"m mm", night, "3 03"},
      {"h:n:s", afternoon, "13:5:9"},
      {"hh:nn:ss.zzz", afternoon, "13:05:09.007"},
      {"z zz", afternoon, "7 07"},
      {"hh:mm", afternoon, "13:05"},  // m after h is the minute
      {"mm/dd hh:mm mm", afternoon, "02/29 13:05 02"},
      {"nnn sss", afternoon, "05 09"},
      {"h am/pm", afternoon, "1 pm"},
      {"h AM/PM", night, "12 AM"},
      {"h:nn Am/pM", night, "12:30 Am"},
      {"h a/p", afternoon, "1 p"},
      {"hh ampm", afternoon, "01 PM"},
      {"hh 'am/pm' h", afternoon, "13 am/pm 13"},  // quoted: no 12-hour clock
      {"c", afternoon, "29/02/2004 13:05:09"},
      {"", afternoon, "29/02/2004 13:05:09"},
      {"c", midnight, "01/03/2004"},
      {"ddddd", afternoon, "29/02/2004"},
      {"dddddd", afternoon, "29 February 2004"},
      {"t", afternoon, "13:05"},
      {"tt", afternoon, "13:05:09"},
      {"'d is' d \"and m\" m", afternoon, "d is 29 and m 2"},
      {"'open", afternoon, "open"},
      {"yyyy-mm-dd x", afternoon, "2004-02-29 x"},
      {"hh:nn:ss.zzz", EncodeDate(2004, 2, 29) + 1 - 0.4 / 86400000.0, "00:00:00.000"},
  };
  // This loop runs every case with the default settings.
  for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.format, c.dt), c.expected) << c.format;

  // These settings give a month-first short date, '-' as the date separator and a 12-hour long
  // time, all reached through "c".
  FormatSettings us;
  us.short_date_format = "m/d/yyyy";
  us.date_separator = '-';
  us.long_time_format = "h:nn:ss ampm";
  // "c" is the short date followed by the long time; each "/" in m/d/yyyy prints as the
  // date_separator.
  EXPECT_EQ(FormatDateTime("c", afternoon, us), "2-29-2004 1:05:09 PM");
  // A format that names itself does not recurse without end.
  us.short_date_format = "ddddd c";
  // The expected text keeps only the two literal spaces, so a format that names itself yields
  // nothing rather than looping.
  EXPECT_EQ(FormatDateTime("ddddd", afternoon, us), "  ");
}

TEST(DateTimeTest, DateTimeToStrFamily) {
  // DateTimeToStr drops the time when it is exactly midnight, as "c" does.
  EXPECT_EQ(DateTimeToStr(At(2004, 2, 29, 13, 5, 9)), "29/02/2004 13:05:09");
  EXPECT_EQ(DateTimeToStr(EncodeDate(2004, 2, 29)), "29/02/2004");
  EXPECT_EQ(DateToStr(At(2004, 2, 29, 13, 5, 9)), "29/02/2004");
  EXPECT_EQ(TimeToStr(At(2004, 2, 29, 13, 5, 9)), "13:05:09");
}

TEST(DateTimeTest, TextToDateTime) {
  int this_year, mo, d;
  // A date typed without a year takes the current one, so the expected value for "1/2" is built
  // from today's date.
  DecodeDate(Date(), this_year, mo, d);
  struct Case {
    const char* text;
    bool ok;
    TDateTime expected;
  } cases[] = {
      {"29/02/2004", true, EncodeDate(2004, 2, 29)},
      {"  1 / 2 / 2004 ", true, EncodeDate(2004, 2, 1)},
      {"1/2/2004/", true, EncodeDate(2004, 2, 1)},
      {"29/02/2004 13:05", true, At(2004, 2, 29, 13, 5)},
      {"29/02/2004 13:05:09", true, At(2004, 2, 29, 13, 5, 9)},
      {"29/02/2004 13:05:09.5", true, At(2004, 2, 29, 13, 5, 9, 500)},
      {"29/02/2004 13:05:09.007", true, At(2004, 2, 29, 13, 5, 9, 7)},
      {"29/02/2004 1:05 pm", true, At(2004, 2, 29, 13, 5)},
      {"29/02/2004 PM 1:05", true, At(2004, 2, 29, 13, 5)},
      {"29/02/2004 12 am", true, EncodeDate(2004, 2, 29)},
      {"29/02/2004 12 PM", true, At(2004, 2, 29, 12)},
      {"1/2/04", true, EncodeDate(2004, 2, 1)},
      {"1/2/99", true, EncodeDate(1999, 2, 1)},
      {"1/2/0004", true, EncodeDate(4, 2, 1)},
      {"1/2", true, EncodeDate(this_year, 2, 1)},
      {"10:30", true, EncodeTime(10, 30, 0, 0)},
      {"30/02/2004", false, 0},
      {"29/13/2004", false, 0},
      {"29/02/2004 25:00", false, 0},
      {"29/02/2004 13 pm", false, 0},
      {"29/02/2004 0 am", false, 0},
      {"29/02/2004 13:05 x", false, 0},  // trailing text is refused
      {"29-02-2004", false, 0},
      {"29/02/12004", false, 0},
      {"", false, 0},
      {"abc", false, 0},
  };
  for (const Case& c : cases) {
    // Preset to -1 so that a reported success which left dt unwritten cannot match.
    TDateTime dt = -1;
    EXPECT_EQ(TryStrToDateTime(c.text, dt), c.ok) << c.text;
    if (c.ok) {
      // Compared within 1e-9 days, well under a millisecond, because the time parts are summed in
      // floating point.
      EXPECT_NEAR(dt, c.expected, 1e-9) << c.text;
    }
  }
  // Month 31 fails validation, so the throwing form raises EConvertError.
  EXPECT_THROW(StrToDateTime("31/31/2004"), EConvertError);
  try {
    StrToDateTime("x");
  } catch (const EConvertError& e) {
    // The message quotes the text as given.
    EXPECT_STREQ(e.what(), "'x' is not a valid date and time");
  }
  TDateTime dt;
  // TryStrToDate refuses text that carries a time, and TryStrToTime refuses a date.
  EXPECT_FALSE(TryStrToDate("29/02/2004 10:00", dt));
  EXPECT_TRUE(TryStrToTime("10:00:01", dt));
  EXPECT_FALSE(TryStrToTime("29/02/2004", dt));
}

TEST(DateTimeTest, TextToDateFollowsTheShortDateOrder) {
  struct Case {
    const char* format;
    const char* text;
  } cases[] = {{"mm/dd/yyyy", "02/29/2004"},
               {"yyyy/mm/dd", "2004/02/29"},
               {"dd/mm/yyyy", "29/02/2004"},
               {"'day' d/m/y", "29/2/2004"}};
  // Each format puts day, month and year in a different order. The parser must follow
  // short_date_format, skip quoted text and treat "y" as the year field.
  for (const Case& c : cases) {
    FormatSettings fs;
    fs.short_date_format = c.format;
    TDateTime dt;
    ASSERT_TRUE(TryStrToDate(c.text, dt, fs)) << c.format;
    EXPECT_EQ(dt, EncodeDate(2004, 2, 29)) << c.format;
  }
}

TEST(DateTimeTest, FormatAndParseRoundTrip) {
  // Steps of 97.123456 days cover a century with shifting dates and times of day. Each value is
  // formatted to the millisecond, parsed back and formatted again.
  for (TDateTime dt = EncodeDate(1950, 1, 1); dt < EncodeDate(2050, 1, 1); dt += 97.123456) {
    const std::string text = FormatDateTime("dd/mm/yyyy hh:nn:ss.zzz", dt);
    TDateTime back;
    ASSERT_TRUE(TryStrToDateTime(text, back)) << text;
    // The texts are compared, not the doubles, because the parsed value is rounded to the
    // millisecond and need not equal dt.
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn:ss.zzz", back), text);
  }
}

}  // namespace
}  // namespace orva::platform
