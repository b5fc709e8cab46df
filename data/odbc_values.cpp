// ODBC value transfer: cells read one by one or in bound blocks, parameters
// bound and read back, each converted to the value its field type holds.
#include "data/odbc_values.h"

#include <algorithm>
#include <cstring>

#include "data/data_error.h"
#include "data/type_map.h"
#include "data/value_text.h"
#include "platform/text/ansi.h"
#include "platform/vocabulary/field_type.h"
#include "platform/vocabulary/numconv.h"

namespace orva::data {

namespace {

constexpr SQLULEN kLongParam = 4000;  // wider texts and bytes bind as long data
constexpr SQLLEN kOutputBuffer = 8000;
constexpr SQLLEN kDecimalChars = 66;   // 38 digits, sign, point, exponent text
constexpr SQLLEN kDateTextBytes = 48;  // a date and time with fraction and zone
// Characters bound per cell of a text of unknown or long size; a longer cell
// is read again whole with SQLGetData.
constexpr SQLLEN kLongTextChars = 256;

// Text of a driver that speaks narrow characters: UTF-8 when it is valid
// UTF-8 (the drivers' usual character set here), else ANSI bytes.
std::u16string NarrowToWide(std::string_view bytes) {
  // Malformed UTF-8 decodes to U+FFFD, so it does not survive the round trip.
  std::u16string wide = platform::Utf8ToWide(bytes);
  return platform::WideToUtf8(wide) == bytes ? wide : platform::AnsiToWide(bytes);
}

// A column read with SQLGetData in chunks of Unit (char for SQL_C_CHAR and
// SQL_C_BINARY, char16_t for SQL_C_WCHAR); texts end each chunk with a
// terminator, bytes do not.
template <typename Unit>
std::basic_string<Unit> ReadChunks(SQLHSTMT st, SQLUSMALLINT col, SQLSMALLINT c_type,
                                   bool& is_null) {
  std::basic_string<Unit> out;
  Unit buf[8192 / sizeof(Unit)];
  const size_t cap = sizeof buf / sizeof(Unit) - (c_type == SQL_C_BINARY ? 0 : 1);
  is_null = false;
  for (;;) {
    SQLLEN ind = 0;
    SQLRETURN rc = SQLGetData(st, col, c_type, buf, sizeof buf, &ind);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) throw Diagnostics(SQL_HANDLE_STMT, st, "Cannot read a column");
    if (ind == SQL_NULL_DATA) {
      is_null = true;
      return out;
    }
    size_t got = (ind == SQL_NO_TOTAL || static_cast<size_t>(ind) / sizeof(Unit) > cap)
                     ? cap
                     : static_cast<size_t>(ind) / sizeof(Unit);
    out.append(buf, got);
    if (rc == SQL_SUCCESS) break;  // SQL_SUCCESS_WITH_INFO: more to come
  }
  return out;
}

// A text column; as SQL_C_WCHAR or, for drivers that refuse wide
// characters, as SQL_C_CHAR.
std::u16string ReadText(SQLHSTMT st, SQLUSMALLINT col, bool narrow, bool& is_null) {
  if (narrow) return NarrowToWide(ReadChunks<char>(st, col, SQL_C_CHAR, is_null));
  return ReadChunks<char16_t>(st, col, SQL_C_WCHAR, is_null);
}

template <typename T>
bool ReadFixed(SQLHSTMT st, SQLUSMALLINT col, SQLSMALLINT c_type, T& value) {
  SQLLEN ind = 0;
  SQLRETURN rc = SQLGetData(st, col, c_type, &value, sizeof value, &ind);
  if (!SQL_SUCCEEDED(rc)) throw Diagnostics(SQL_HANDLE_STMT, st, "Cannot read a column");
  return ind != SQL_NULL_DATA;
}

// Conversions of a fetched cell to the value its field type holds; shared by
// cells read one by one and cells of a fetched block. Integers are read at 64
// bits: a driver may describe a wider column as INTEGER, and a value that
// does not fit must not wrap.

Variant TimestampValue(const SQL_TIMESTAMP_STRUCT& ts) {
  DateTimeParts p{ts.year,
                  ts.month,
                  ts.day,
                  ts.hour,
                  ts.minute,
                  ts.second,
                  static_cast<int>(ts.fraction / 1000000)};
  TDateTime dt = 0;
  JoinDateTime(p, dt);
  return Variant::Date(dt);
}

// Decimal text as its field type holds it, every digit kept; a text that is
// no number (PostgreSQL's NaN) fails naming the column and the value.
Variant DecimalValue(const FieldDef& column, std::string_view text) {
  try {
    return ConvertToFieldType(Variant(std::string(text)), column.data_type);
  } catch (const EDatabaseError&) {
    FailValueNotHeld(column, "'" + std::string(text) + "'");
  }
}

// A text cell as its field type holds it: wide for ftWideString, decimal
// types parsed, for the rest ANSI (into out's own buffer) when the code page
// holds it, else wide.
void TextValue(const FieldDef& column, std::u16string_view s, Variant& out) {
  const TFieldType t = column.data_type;
  if (t == ftWideString) {
    out = Variant(std::u16string(s));
  } else if (IsDecimalType(t)) {
    out = DecimalValue(column, platform::WideToAnsi(s));
  } else {
    TextValueOfWide(s, out);
  }
}

// A date text as a driver hands it over. zero_date_fails: the driver writes
// a date it cannot show with zeros for the date (PostgreSQL's: infinity, a
// year past 9999), which is then no date rather than 1899-12-30.
Variant DriverDateText(std::string_view text, const std::string& column, bool zero_date_fails) {
  if (zero_date_fails && platform::TrimChars(text, " ").starts_with("0000-00-00")) {
    FailTextIsNoDate(column, text);
  }
  return DateTextValue(text, column);
}

}  // namespace

std::u16string DriverNarrowText(std::string_view bytes) {
  return NarrowToWide(bytes);
}

const SQLWCHAR* W(const std::u16string& s) {
  return reinterpret_cast<const SQLWCHAR*>(s.c_str());
}

// The diagnostic records of a handle, joined by line breaks.
EDatabaseError Diagnostics(SQLSMALLINT type, SQLHANDLE handle, const char* fallback) {
  std::string message;
  std::string first_state;
  bool lost = false;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLWCHAR state[6] = {0};
    SQLWCHAR text[2048];
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLRETURN rc = SQLGetDiagRecW(type, handle, i, state, &native, text,
                                  static_cast<SQLSMALLINT>(sizeof text / sizeof text[0]), &len);
    if (!SQL_SUCCEEDED(rc)) break;
    if (len > static_cast<SQLSMALLINT>(sizeof text / sizeof text[0]) - 1) {
      len = static_cast<SQLSMALLINT>(sizeof text / sizeof text[0]) - 1;
    }
    std::string line =
        platform::WideToAnsi(std::u16string_view(reinterpret_cast<char16_t*>(text), len));
    std::string st =
        platform::WideToAnsi(std::u16string_view(reinterpret_cast<char16_t*>(state), 5));
    if (first_state.empty()) first_state = st;
    // Class 08 is a lost or refused link; PostgreSQL reports a server shut
    // down under the session as 57P01-57P03, and HYT01 is a link time-out.
    // Any record may say so: a driver may put its own state first.
    lost = lost || st.rfind("08", 0) == 0 || st.rfind("57P0", 0) == 0 || st == "HYT01";
    // 01xxx records are warnings; they only matter when nothing else is said.
    if (st.rfind("01", 0) == 0 && !message.empty()) continue;
    if (!message.empty()) message += "\n";
    message += line;
  }
  if (message.empty()) message = fallback;
  return EDatabaseError(message, first_state, lost);
}

// An integer or float column of SQLite, read as the text the driver keeps:
// its own conversions round a fraction in an integer column and give NULL for
// a text in a float column.
bool IsSqliteNumber(TFieldType t) {
  return IsIntegerType(t) || t == ftFloat;
}
Variant ReadNumberText(SQLHSTMT st, SQLUSMALLINT col, const FieldDef& column) {
  bool is_null = false;
  std::string text = ReadChunks<char>(st, col, SQL_C_CHAR, is_null);
  return is_null ? Variant::Null() : NumberTextValue(text, column);
}

// A date or time column read as its text: of SQLite as the text it keeps,
// never through the driver's own date conversion, which misreads some of the
// forms; of PostgreSQL so that a date no TDateTime holds fails naming itself;
// a time of any driver with its fraction, which ODBC's time structure has no
// room for.
Variant ReadDateText(SQLHSTMT st, SQLUSMALLINT col, const std::string& column,
                     bool zero_date_fails) {
  bool is_null = false;
  std::string text = ReadChunks<char>(st, col, SQL_C_CHAR, is_null);
  return is_null ? Variant::Null() : DriverDateText(text, column, zero_date_fails);
}

Variant ReadValue(SQLHSTMT st, SQLUSMALLINT col, const FieldDef& column, bool narrow) {
  const TFieldType t = column.data_type;
  bool is_null = false;
  switch (IsBinaryFieldType(t) ? ftBlob : t) {  // ftBlob: every binary type
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint: {
      SQLBIGINT v;
      return ReadFixed(st, col, SQL_C_SBIGINT, v) ? IntegerValue(t, v) : Variant::Null();
    }
    case ftBoolean: {
      unsigned char v;
      return ReadFixed(st, col, SQL_C_BIT, v) ? Variant(v != 0) : Variant::Null();
    }
    case ftFloat: {
      double v;
      return ReadFixed(st, col, SQL_C_DOUBLE, v) ? Variant(v) : Variant::Null();
    }
    case ftDate:
    case ftDateTime:
    case ftTimeStamp: {
      SQL_TIMESTAMP_STRUCT ts;
      return ReadFixed(st, col, SQL_C_TYPE_TIMESTAMP, ts) ? TimestampValue(ts) : Variant::Null();
    }
    case ftTime:
      return ReadDateText(st, col, "");
    case ftBlob: {
      std::string b = ReadChunks<char>(st, col, SQL_C_BINARY, is_null);
      return is_null ? Variant::Null() : Variant::ByteArray(std::move(b));
    }
    default: {
      std::u16string s = ReadText(st, col, narrow, is_null);
      if (is_null) return Variant::Null();
      if (t == ftWideString) return Variant(std::move(s));
      Variant v;
      TextValue(column, s, v);
      return v;
    }
  }
}

// How column of type t (size: its declared characters) binds, if it can;
// dates_as_text: date columns bind as the driver's texts (times always do);
// sqlite: integer and float columns bind as the texts SQLite keeps.
BoundColumn BindingFor(TFieldType t, int32_t size, bool narrow, bool dates_as_text, bool sqlite) {
  BoundColumn b;
  if (IsBinaryFieldType(t)) return b;
  if (sqlite && IsSqliteNumber(t)) {
    b.c_type = SQL_C_CHAR;
    b.width = kDecimalChars + 1;
    b.number_text = true;
    return b;
  }
  if ((dates_as_text && IsDateType(t)) || t == ftTime) {
    b.c_type = SQL_C_CHAR;
    b.width = kDateTextBytes + 1;
    b.text = true;
    return b;
  }
  const SQLLEN unit = narrow ? 1 : static_cast<SQLLEN>(sizeof(SQLWCHAR));
  // A narrow (UTF-8) character takes up to four bytes.
  const SQLLEN per_char = narrow ? 4 : unit;
  switch (t) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
      b.c_type = SQL_C_SBIGINT;
      b.width = sizeof(SQLBIGINT);
      break;
    case ftBoolean:
      b.c_type = SQL_C_BIT;
      b.width = 1;
      break;
    case ftFloat:
      b.c_type = SQL_C_DOUBLE;
      b.width = sizeof(double);
      break;
    case ftDate:
    case ftDateTime:
    case ftTimeStamp:
      b.c_type = SQL_C_TYPE_TIMESTAMP;
      b.width = sizeof(SQL_TIMESTAMP_STRUCT);
      break;
    case ftBCD:
    case ftCurrency:
    case ftFMTBcd:
      b.c_type = narrow ? SQL_C_CHAR : SQL_C_WCHAR;
      b.width = kDecimalChars * unit + unit;
      b.text = true;
      break;
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftMemo:
    case ftFmtMemo: {
      const SQLLEN chars = size > 0 ? size : kLongTextChars;
      b.c_type = narrow ? SQL_C_CHAR : SQL_C_WCHAR;
      b.width = chars * per_char + unit;
      b.text = true;
      break;
    }
    default:
      break;
  }
  return b;
}

// The value of row r of a bound column; false when the cell was cut to the
// buffer and must be read again with SQLGetData.
bool BoundValue(const BoundColumn& b, size_t r, const FieldDef& column, bool narrow, Variant& out) {
  const TFieldType t = column.data_type;
  const SQLLEN ind = b.indicators[r];
  if (ind == SQL_NULL_DATA) {
    out = Variant::Null();
    return true;
  }
  const char* cell = b.cells.data() + r * static_cast<size_t>(b.width);
  if (b.number_text) {
    // Longer than any number: the text that fills the cell is none.
    if (ind == SQL_NO_TOTAL || ind < 0 || ind > b.width - 1) {
      FailValueNotHeld(column, "'" + std::string(cell, static_cast<size_t>(b.width - 1)) + "...'");
    }
    out = NumberTextValue(std::string_view(cell, static_cast<size_t>(ind)), column);
    return true;
  }
  if (b.c_type == SQL_C_CHAR && IsDateType(t)) {
    if (ind == SQL_NO_TOTAL || ind < 0 || ind > b.width - 1) return false;
    out = DriverDateText(std::string_view(cell, static_cast<size_t>(ind)), column.name,
                         b.zero_date_fails);
    return true;
  }
  switch (b.c_type) {
    case SQL_C_SBIGINT: {
      SQLBIGINT v;
      std::memcpy(&v, cell, sizeof v);
      out = IntegerValue(t, v);
      return true;
    }
    case SQL_C_BIT:
      out = Variant(*cell != 0);
      return true;
    case SQL_C_DOUBLE: {
      double v;
      std::memcpy(&v, cell, sizeof v);
      out = Variant(v);
      return true;
    }
    case SQL_C_TYPE_TIMESTAMP: {
      SQL_TIMESTAMP_STRUCT ts;
      std::memcpy(&ts, cell, sizeof ts);
      out = TimestampValue(ts);
      return true;
    }
    default:
      break;
  }
  const SQLLEN unit = narrow ? 1 : static_cast<SQLLEN>(sizeof(SQLWCHAR));
  if (ind == SQL_NO_TOTAL || ind < 0 || ind > b.width - unit) return false;
  if (narrow) {
    TextValue(column, NarrowToWide(std::string_view(cell, static_cast<size_t>(ind))), out);
  } else {
    // The cell's characters are read where they lie; SQLWCHAR is UTF-16 here.
    static_assert(sizeof(SQLWCHAR) == sizeof(char16_t));
    TextValue(column,
              std::u16string_view(reinterpret_cast<const char16_t*>(cell),
                                  static_cast<size_t>(ind) / sizeof(SQLWCHAR)),
              out);
  }
  return true;
}

void PrepareBuffer(ParamBuffer& b, bool narrow) {
  const Param& p = *b.param;
  const Variant& v = p.Value();
  TFieldType t = p.DataType();
  const bool out = p.Direction() == ParamType::kOutput;
  const bool null = v.IsEmptyOrNull() || out;
  b.indicator = null ? SQL_NULL_DATA : 0;
  switch (IsBinaryFieldType(t) ? ftBlob : t) {  // ftBlob: every binary type
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
      b.c_type = SQL_C_SLONG;
      b.sql_type = t == ftSmallint ? SQL_SMALLINT : SQL_INTEGER;
      b.column_size = t == ftSmallint ? 5 : 10;
      if (!null) b.integer = v.AsInteger();
      b.data = &b.integer;
      b.capacity = sizeof b.integer;
      return;
    case ftLargeint:
      b.c_type = SQL_C_SBIGINT;
      b.sql_type = SQL_BIGINT;
      b.column_size = 19;
      if (!null) b.big = v.AsInt64();
      b.data = &b.big;
      b.capacity = sizeof b.big;
      return;
    case ftBoolean:
      b.c_type = SQL_C_BIT;
      b.sql_type = SQL_BIT;
      b.column_size = 1;
      if (!null) b.bit = v.AsBoolean() ? 1 : 0;
      b.data = &b.bit;
      b.capacity = sizeof b.bit;
      return;
    case ftFloat:
      b.c_type = SQL_C_DOUBLE;
      b.sql_type = SQL_DOUBLE;
      b.column_size = 15;
      if (!null) b.dbl = v.AsDouble();
      b.data = &b.dbl;
      b.capacity = sizeof b.dbl;
      return;
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd: {
      // Exact decimal text, so no digit is lost on the way; precision and
      // scale are the value's own, as a driver may round to what it is told.
      b.c_type = SQL_C_CHAR;
      b.sql_type = SQL_DECIMAL;
      b.column_size = t == ftFMTBcd ? 38 : 19;
      b.digits = t == ftFMTBcd ? 10 : 4;
      if (!null) {
        b.bytes = ExactDecimalText(v);
        const platform::DecimalText d = platform::ReadDecimalText(b.bytes);
        b.digits = static_cast<SQLSMALLINT>(d.fraction.size());
        b.column_size = std::max<SQLULEN>(d.whole.size() + d.fraction.size(), 1);
        b.indicator = static_cast<SQLLEN>(b.bytes.size());
      }
      b.bytes.resize(std::max<size_t>(b.bytes.size(), 64) + 1);
      b.data = b.bytes.data();
      b.capacity = static_cast<SQLLEN>(b.bytes.size());
      return;
    }
    case ftDate:
      b.c_type = SQL_C_TYPE_DATE;
      b.sql_type = SQL_TYPE_DATE;
      b.column_size = 10;
      if (!null) {
        DateTimeParts d = SplitDateTime(v.AsDate());
        b.date = {static_cast<SQLSMALLINT>(d.year), static_cast<SQLUSMALLINT>(d.month),
                  static_cast<SQLUSMALLINT>(d.day)};
      }
      b.data = &b.date;
      b.capacity = sizeof b.date;
      return;
    case ftTime:
      // As "HH:MM:SS.fff": ODBC's time structure has no fraction.
      b.c_type = SQL_C_CHAR;
      b.sql_type = SQL_TYPE_TIME;
      b.column_size = 12;
      b.digits = 3;
      b.time_text = true;
      if (!null) {
        b.bytes = FormatIsoDateTime(v.AsDate(), ftTime);
        b.indicator = static_cast<SQLLEN>(b.bytes.size());
      }
      b.bytes.resize(std::max<size_t>(b.bytes.size(), kDateTextBytes) + 1);
      b.data = b.bytes.data();
      b.capacity = static_cast<SQLLEN>(b.bytes.size());
      return;
    case ftDateTime:
    case ftTimeStamp:
      b.c_type = SQL_C_TYPE_TIMESTAMP;
      b.sql_type = SQL_TYPE_TIMESTAMP;
      b.column_size = 23;
      b.digits = 3;
      if (!null) {
        DateTimeParts d = SplitDateTime(v.AsDate());
        b.ts = {static_cast<SQLSMALLINT>(d.year),           static_cast<SQLUSMALLINT>(d.month),
                static_cast<SQLUSMALLINT>(d.day),           static_cast<SQLUSMALLINT>(d.hour),
                static_cast<SQLUSMALLINT>(d.minute),        static_cast<SQLUSMALLINT>(d.second),
                static_cast<SQLUINTEGER>(d.msec) * 1000000u};
      }
      b.data = &b.ts;
      b.capacity = sizeof b.ts;
      return;
    case ftBlob: {
      b.c_type = SQL_C_BINARY;
      if (!null) b.bytes = v.IsArray() ? v.array().bytes : v.AsString();
      const SQLULEN n = b.bytes.size();
      b.sql_type = t == ftBytes ? SQL_BINARY : (n > kLongParam ? SQL_LONGVARBINARY : SQL_VARBINARY);
      b.column_size = std::max<SQLULEN>(std::max<SQLULEN>(n, p.Size()), 1);
      if (!null) b.indicator = static_cast<SQLLEN>(n);
      if (p.Direction() != ParamType::kInput) {
        b.bytes.resize(std::max<size_t>(b.bytes.size(), p.Size() > 0 ? p.Size() : kOutputBuffer));
      }
      if (b.bytes.empty()) b.bytes.resize(1);
      b.data = b.bytes.data();
      b.capacity = static_cast<SQLLEN>(b.bytes.size());
      return;
    }
    default: {
      // Texts go as UTF-16 whatever the driver's own character set, or as
      // UTF-8 to a driver that refuses wide characters.
      b.c_type = SQL_C_WCHAR;
      if (!null) b.wide = v.IsArray() ? platform::AnsiToWide(v.array().bytes) : v.AsWide();
      // The drivers end a text at a NUL, and the databases' texts hold none.
      if (!null && b.wide.find(u'\0') != std::u16string::npos) {
        throw EParameterError(p.Name(), "holds a NUL character, which a text cannot hold here");
      }
      const SQLULEN n = b.wide.size();
      const bool national = t == ftWideString;
      if (t == ftMemo || t == ftFmtMemo || n > kLongParam) {
        b.sql_type = national ? SQL_WLONGVARCHAR : SQL_LONGVARCHAR;
      } else {
        b.sql_type = national ? SQL_WVARCHAR : SQL_VARCHAR;
      }
      b.column_size = std::max<SQLULEN>(std::max<SQLULEN>(n, p.Size()), 1);
      if (narrow) {
        b.c_type = SQL_C_CHAR;
        b.narrow_text = true;
        b.bytes = platform::WideToUtf8(b.wide);
        if (!null) b.indicator = static_cast<SQLLEN>(b.bytes.size());
        b.column_size = std::max<SQLULEN>(b.column_size, b.bytes.size());
        if (p.Direction() != ParamType::kInput) {
          b.bytes.resize(
              std::max<size_t>(b.bytes.size(), 4 * (p.Size() > 0 ? p.Size() : kOutputBuffer)));
        }
        b.bytes.push_back('\0');
        b.data = b.bytes.data();
        b.capacity = static_cast<SQLLEN>(b.bytes.size());
        return;
      }
      if (!null) b.indicator = static_cast<SQLLEN>(n * sizeof(SQLWCHAR));
      if (p.Direction() != ParamType::kInput) {
        b.wide.resize(std::max<size_t>(b.wide.size(), p.Size() > 0 ? p.Size() : kOutputBuffer));
      }
      b.wide.push_back(u'\0');
      b.data = b.wide.data();
      b.capacity = static_cast<SQLLEN>(b.wide.size() * sizeof(SQLWCHAR));
      return;
    }
  }
}

// The value an output parameter returned.
Variant OutputValue(const ParamBuffer& b) {
  if (b.indicator == SQL_NULL_DATA) return Variant::Null();
  const SQLLEN n = std::min(b.indicator == SQL_NO_TOTAL ? b.capacity : b.indicator, b.capacity);
  switch (b.c_type) {
    case SQL_C_SLONG:
      return Variant(static_cast<int>(b.integer));
    case SQL_C_SBIGINT:
      return Variant(static_cast<int64_t>(b.big));
    case SQL_C_BIT:
      return Variant(b.bit != 0);
    case SQL_C_DOUBLE:
      return Variant(b.dbl);
    case SQL_C_CHAR: {
      std::string_view bytes(b.bytes.data(), static_cast<size_t>(n));
      if (b.time_text) return DateTextValue(bytes, b.param->Name());
      if (b.narrow_text) return Variant(platform::WideToAnsi(NarrowToWide(bytes)));
      return Variant(std::string(bytes));
    }
    case SQL_C_TYPE_DATE: {
      TDateTime dt = 0;
      JoinDateTime({b.date.year, b.date.month, b.date.day, 0, 0, 0, 0}, dt);
      return Variant::Date(dt);
    }
    case SQL_C_TYPE_TIMESTAMP: {
      TDateTime dt = 0;
      JoinDateTime({b.ts.year, b.ts.month, b.ts.day, b.ts.hour, b.ts.minute, b.ts.second,
                    static_cast<int>(b.ts.fraction / 1000000)},
                   dt);
      return Variant::Date(dt);
    }
    case SQL_C_BINARY:
      return Variant::ByteArray(std::string(b.bytes.data(), n));
    default:
      return Variant(
          platform::WideToAnsi(std::u16string_view(b.wide.data(), n / sizeof(SQLWCHAR))));
  }
}

}  // namespace orva::data
