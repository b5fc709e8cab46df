/*
 * Computes values from a date or time field of a dataset row: formatted dates, ages in years or
 * months, shifted dates, differences of time texts and integer dates turned into dates. Each
 * constructor reads its settings from parameters 3 and 4 into members and names a default output
 * field. Calculate must run after the constructor, since it uses those members. It first sets the
 * value to Null and keeps it so for a null or unusable input. Its work runs inside WithReason or
 * WithFixedMessage with that function's error message.
 */
#include "dataservice/queryfuncs/query_date_funcs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "common/vrParseData.h"
#include "common/vrStringFuncs.h"
#include "data/dataset.h"
#include "data/field.h"
#include "dataservice/queryfuncs/query_func_util.h"
#include "platform/vocabulary/numconv.h"

namespace orva::dataservice::queryfuncs {
namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Characters from the 1-based position, at most count of them.
std::string Copy(std::string_view s, size_t pos, size_t count) {
  // Position 0 or past the end gives an empty text; substr clamps count to what remains, so
  // Copy("12:30", 4, 5) is "30".
  if (pos < 1 || pos > s.size()) return {};
  return std::string(s.substr(pos - 1, count));
}

// v truncated toward zero; raises when it does not fit 32 bits.
int32_t TruncToInt32(double v) {
  const double t = std::trunc(v);
  // The negated test also rejects NaN, since every comparison with NaN is false.
  if (!(t >= -2147483648.0 && t <= 2147483647.0)) throw EConvertError("Integer overflow");
  return static_cast<int32_t>(t);
}

// Unit: months when the parameter holds a capital M, else years.
bool IsMonthsUnit(std::string_view unit) {
  // The test is case-sensitive: "Months" selects months, but "months" or "Years" select years.
  return unit.find('M') != std::string_view::npos;
}

// Whole months (of 30.4375 days) or years (of 365.25 days) between two dates,
// whichever is later.
int32_t WholeAge(TDateTime a, TDateTime b, bool months) {
  // fabs makes the order of the dates irrelevant. For two dates 400 days apart, years give 400 /
  // 365.25 = 1.09, so 1, and months give 400 / 30.4375 = 13.1, so 13.
  return TruncToInt32(std::fabs(a - b) / (months ? 30.4375 : 365.25));
}

// The same day shifted by months, clamped to the end of a shorter month,
// with the time of day kept.
TDateTime IncMonth(TDateTime dt, int64_t months) {
  int year = 0, month = 0, day = 0;
  DecodeDate(dt, year, month, day);
  // Months are counted from year 0, and floor division splits them back. For 31 January 2024 plus
  // 1, total is 2024 * 12 + 1, which is February 2024; the day becomes min(31, 29) = 29.
  const int64_t total = int64_t{year} * 12 + (month - 1) + months;
  const int64_t new_year = total >= 0 ? total / 12 : (total - 11) / 12;
  const int new_month = static_cast<int>(total - new_year * 12) + 1;
  if (new_year < 1 || new_year > 9999) throw EConvertError("Invalid argument to date encode");
  const int y = static_cast<int>(new_year);
  const TDateTime date = EncodeDate(y, new_month, std::min(day, DaysInAMonth(y, new_month)));
  // The time is taken as the size of the fraction and applied away from zero, so a negative date
  // value keeps its time of day.
  const double time = std::fabs(dt - std::trunc(dt));
  return date >= 0 ? date + time : date - time;
}

// The time of day of a "hh?mm" text: characters 1-2 and 4-5.
TDateTime ReadTimeText(std::string_view text) {
  // "09:45" gives 9 hours and 45 minutes. Seconds are dropped, and the separator at character 3 is
  // never read.
  return EncodeTime(platform::StrToInt(Copy(text, 1, 2)), platform::StrToInt(Copy(text, 4, 2)), 0,
                    0);
}

// "1 " for Monday ... "7 " for Sunday, so that weekday names sort Monday first.
std::string WeekdayPrefix(std::string_view text) {
  // Only the start of the text is matched, so it must begin with an English day name; any other
  // text gives an empty prefix.
  static constexpr std::string_view kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  for (size_t i = 0; i < std::size(kDays); ++i)
    if (StartsWith(text, kDays[i])) return std::to_string(i + 1) + " ";
  return {};
}

}  // namespace

TDateFormatFunc::TDateFormatFunc(const QueryFuncArgs& args) : TQueryFunc(args) {
  if (ParamCount() < 3) DefinitionError("No date string format specified");
  format_ = TrimmedParam(3);
  DefaultOutField("DateFormat");
}

void TDateFormatFunc::Calculate(data::Dataset& dataset, Variant& value) {
  value = Variant::Null();
  WithReason("Error formatting date string", [&] {
    const data::Field& in = FindFieldNoCase(InField(), dataset);
    if (in.IsNull()) return;
    const TDateTime d = in.AsDateTime();
    // The prefixes are tested in this order against the period up to Now(). An AGE format that
    // matches none of them leaves the value Null.
    if (StartsWith(format_, "AGE")) {
      const TDateTime now = Now();
      uint16_t years = 0, months = 0;
      int16_t days = 0;
      common::GetPeriod(d, now, years, months, days);
      if (StartsWith(format_, "AGEYEARS")) {
        value = Variant(int32_t{years});
      } else if (StartsWith(format_, "AGEMONTHS")) {
        value = Variant(int32_t{years} * 12 + months);
      } else if (StartsWith(format_, "AGEDAYS")) {
        // Whole days, truncated: 10.7 days ago gives 10.
        value = Variant(TruncToInt32(now - d));
      } else if (StartsWith(format_, "AGEYM")) {
        value = Variant(std::to_string(years) + "y " + std::to_string(months) + "m");
      }
      return;
    }
    std::string text;
    try {
      // The leading N is dropped and the rest of the format is applied; a result starting "Mon"
      // then becomes "1 Mon...".
      if (StartsWith(format_, "NDDD")) {
        text = FormatDateTime(format_.substr(1), d);
        text = WeekdayPrefix(text) + text;
      } else {
        text = FormatDateTime(format_, d);
      }
    } catch (const std::exception&) {
      throw EQueryFuncError("Error formatting date string");
    }
    value = Variant(text);
  });
}

TTimeStringSubtractFunc::TTimeStringSubtractFunc(const QueryFuncArgs& args) : TQueryFunc(args) {
  if (ParamCount() < 3) DefinitionError("No date string format specified");
  second_field_ = TrimmedParam(3);
  // The date field is used only when exactly four parameters are given. It is added to both times,
  // so both fall on the same day.
  if (ParamCount() == 4) date_field_ = TrimmedParam(4);
  DefaultOutField("Time");
}

void TTimeStringSubtractFunc::Calculate(data::Dataset& dataset, Variant& value) {
  value = Variant::Null();
  WithFixedMessage("Error performing time string maths", [&] {
    const data::Field& first = FindFieldNoCase(InField(), dataset);
    const data::Field& second = FindFieldNoCase(second_field_, dataset);
    const data::Field* date =
        date_field_.empty() ? nullptr : &FindFieldNoCase(date_field_, dataset);
    // A null in any field that is used leaves the value Null.
    if (first.IsNull() || second.IsNull() || (date != nullptr && date->IsNull())) return;
    TDateTime t1 = ReadTimeText(first.AsString());
    TDateTime t2 = ReadTimeText(second.AsString());
    if (date != nullptr) {
      t1 += date->AsDateTime();
      t2 += date->AsDateTime();
    }
    // The first time minus the second, so the result is negative when the second time is later.
    value = Variant(common::DateTimeToMinutes(t1 - t2));
  });
}

TAgeFromIntDateFunc::TAgeFromIntDateFunc(const QueryFuncArgs& args) : TQueryFunc(args) {
  if (ParamCount() < 4) DefinitionError(" needs 4 parameters");
  const std::string base = TrimmedParam(3);
  try {
    // The base may be a numeric integer date or a date text parsed for the database type. A parse
    // failure becomes a definition error.
    base_ = common::IsNumericStr(base) ? common::IntDateToDateTime(platform::StrToInt(base))
                                       : common::DBDateStrToDateTime(base, IntDBType());
  } catch (const std::exception&) {
    DefinitionError(" needs an integer date as the base date parameter");
  }
  months_ = IsMonthsUnit(Param(4));
  DefaultOutField("Age");
}

void TAgeFromIntDateFunc::Calculate(data::Dataset& dataset, Variant& value) {
  value = Variant::Null();
  WithFixedMessage("Error performing agemonths from integer", [&] {
    const data::Field& in = FindFieldNoCase(InField(), dataset);
    if (in.IsNull()) return;
    const std::string text = in.AsString();
    // Text that is not numeric leaves the value Null rather than raising.
    if (!common::IsNumericStr(text)) return;
    const TDateTime d = common::IntDateToDateTime(platform::StrToInt(text));
    // An invalid date has no age.
    if (d == common::kInvalidDate || base_ == common::kInvalidDate) return;
    value = Variant(WholeAge(d, base_, months_));
  });
}

TDateCalcFunc::TDateCalcFunc(const QueryFuncArgs& args) : TQueryFunc(args) {
  if (ParamCount() < 3) DefinitionError("DateCalc needs 3 parameters");
  // Comparison and quote characters are stripped first, so "'+3M'" becomes "+3M": operator '+',
  // number "3", unit 'M'.
  const std::string expr = RemoveChars(TrimmedParam(3), "=><'");
  const std::string quoted = "\"" + expr + "\"";
  if (expr.size() < 3) {
    throw EQueryFuncError(
        "DateCalc function requires at least three characters [Operator], [Number], [Units]" +
        quoted);
  }
  // The first character is the operator and is not examined; a "-" anywhere
  // makes the number negative.
  int32_t number = 0;
  // Only the characters between the operator and the unit form the number. INT32_MIN is rejected
  // so that the negation below cannot overflow. "-5D" parses 5 and then becomes -5.
  if (!platform::TryStrToInt(std::string_view(expr).substr(1, expr.size() - 2), number) ||
      number == INT32_MIN) {
    throw EQueryFuncError("Invalid number in DateCalc function " + quoted);
  }
  number_ = expr.find('-') != std::string::npos ? -number : number;
  const char unit = expr.back();
  if (std::string_view("DMYdmy").find(unit) == std::string_view::npos) {
    throw EQueryFuncError("DateCalc function requires the last character to be D,M or Y - " +
                          quoted);
  }
  // Clearing bit 0x20 upper-cases the letter, so 'd' becomes 'D'.
  unit_ = static_cast<char>(unit & ~0x20);
  DefaultOutField("CalcDate");
}

void TDateCalcFunc::Calculate(data::Dataset& dataset, Variant& value) {
  value = Variant::Null();
  WithFixedMessage("Error performing date calc", [&] {
    const data::Field& in = FindFieldNoCase(InField(), dataset);
    if (in.IsNull()) return;
    const TDateTime d = in.AsDateTime();
    TDateTime result = 0;
    // The constructor allows only D, M or Y, so the default case is years. They become 12 months
    // each in 64 bits, so a large count cannot overflow. Days are added with the time of day kept.
    switch (unit_) {
      case 'D':
        result = d + number_;
        break;
      case 'M':
        result = IncMonth(d, number_);
        break;
      default:
        result = IncMonth(d, int64_t{number_} * 12);
        break;
    }
    value = Variant::Date(result);
  });
}

TAgeFromDateFunc::TAgeFromDateFunc(const QueryFuncArgs& args) : TQueryFunc(args) {
  if (ParamCount() < 4) DefinitionError("AgeFromDate needs 4 parameters");
  const std::string base = TrimmedParam(3);
  // Unlike the integer-date form, the base is parsed only as a date text.
  base_ = common::DBDateStrToDateTime(base, IntDBType());
  if (base_ == common::kInvalidDate) {
    DefinitionError("AgeFromDate. Second parameter :" + base +
                    " is invalid. Should be a valid date");
  }
  months_ = IsMonthsUnit(Param(4));
  DefaultOutField("Age");
}

void TAgeFromDateFunc::Calculate(data::Dataset& dataset, Variant& value) {
  value = Variant::Null();
  WithFixedMessage("Error performing age from date", [&] {
    const data::Field& in = FindFieldNoCase(InField(), dataset);
    if (in.IsNull()) return;
    value = Variant(WholeAge(in.AsDateTime(), base_, months_));
  });
}

TIntDateToDateFunc::TIntDateToDateFunc(const QueryFuncArgs& args) : TQueryFunc(args) {
  DefaultOutField("TrueDate");
}

void TIntDateToDateFunc::Calculate(data::Dataset& dataset, Variant& value) {
  value = Variant::Null();
  WithFixedMessage("Error performing Integer Date to integer", [&] {
    std::string s = FindFieldNoCase(InField(), dataset).AsString();  // Null reads as ""
    // A four-character value is taken as a year, so "2007" becomes "20070101"; other lengths
    // except eight leave Null.
    if (s.size() == 4) s += "0101";
    if (s.size() != 8) return;
    // Separators of an eight-character date become "0" (2007-3-1 is 20070301).
    for (char& c : s)
      if (c < '0' || c > '9') c = '0';
    // An input that is not a valid date leaves the value Null.
    const TDateTime d = common::IntDateToDateTime(platform::StrToInt(s));
    if (d != common::kInvalidDate) value = Variant::Date(d);
  });
}

}  // namespace orva::dataservice::queryfuncs
