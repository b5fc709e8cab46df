/*
 * Maps each driver's description of a column to a FieldDef holding the field type and size, with
 * the name left empty. SQLite declarations are matched by substring after ReadLengths pulls out
 * their numbers; ODBC and Firebird type codes are switched on. All three send decimals through
 * Decimal, which chooses ftBCD or ftFMTBcd. Unknown types fall back to a text field.
 */
#include "data/type_map.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <string>

#include "platform/text/ansi.h"

namespace orva::data {

namespace {

constexpr int kGuidSize = 38;
// A size of exactly 8000 still gives a bounded field. A size of 8001, or 0, makes OdbcFieldDef
// choose ftMemo or ftBlob.
constexpr uint64_t kLongLimit = 8000;  // wider columns are memo or blob

// Numbers in the parentheses of a declared type: "(n)" or "(p,s)".
void ReadLengths(const std::string& decl, int& first, int& second) {
  // -1 marks an absent or unreadable number, and callers only use values above 0, so "CHAR" and
  // "CHAR(x)" both get size 0.
  first = second = -1;
  size_t open = decl.find('(');
  if (open == std::string::npos) return;
  const char* p = decl.c_str() + open + 1;
  char* end = nullptr;
  long a = std::strtol(p, &end, 10);
  if (end == p) return;
  first = static_cast<int>(a);
  while (*end == ' ') ++end;
  if (*end == ',') {
    const char* q = end + 1;
    long b = std::strtol(q, &end, 10);
    if (end != q) second = static_cast<int>(b);
  }
}

FieldDef Decimal(int precision, int scale) {
  if (scale < 0) scale = 0;
  // NUMERIC(10,2) gives ftBCD with size 2, while (20,2) or (10,6) exceed a bound and give
  // ftFMTBcd. A negative scale is clamped to 0 first.
  if (precision <= 18 && scale <= 4) return {"", ftBCD, scale, false};
  return {"", ftFMTBcd, scale, false};
}

bool Has(const std::string& s, const char* part) {
  return s.find(part) != std::string::npos;
}

}  // namespace

FieldDef SqliteFieldDef(std::string_view decl_type) {
  // The rules run in order and the first match wins, so names are tested before the shorter names
  // they contain: BIGINT before INT, DATETIME and TIMESTAMP before DATE and TIME, VARBINARY before
  // BINARY.
  const std::string d = platform::AsciiUpper(decl_type);
  int n, s;
  ReadLengths(d, n, s);
  if (Has(d, "BIGINT") || Has(d, "INT8")) return {"", ftLargeint, 0, false};
  if (Has(d, "SMALLINT") || Has(d, "TINYINT") || Has(d, "INT2")) return {"", ftSmallint, 0, false};
  // Unlike the other rules, BOOL must begin the declaration.
  if (d.rfind("BOOL", 0) == 0) return {"", ftBoolean, 0, false};
  if (Has(d, "INT4") || Has(d, "MEDIUMINT")) return {"", ftInteger, 0, false};
  if (Has(d, "INT")) return {"", ftLargeint, 0, false};
  if (Has(d, "DATETIME") || Has(d, "TIMESTAMP")) return {"", ftDateTime, 0, false};
  if (Has(d, "DATE")) return {"", ftDate, 0, false};
  if (Has(d, "TIME")) return {"", ftTime, 0, false};
  if (Has(d, "GUID") || Has(d, "UUID") || Has(d, "UNIQUEIDENTIFIER")) {
    return {"", ftGuid, kGuidSize, false};
  }
  if (Has(d, "MEMO") || Has(d, "LONGVARCHAR") || Has(d, "CLOB")) return {"", ftMemo, 0, false};
  if (Has(d, "CHAR") || Has(d, "TEXT")) return {"", ftString, n > 0 ? n : 0, false};
  // A binary type without a length (n is -1) falls through to ftBlob two lines down.
  if (Has(d, "VARBINARY") && n > 0) return {"", ftVarBytes, n, false};
  if (Has(d, "BINARY") && n > 0) return {"", ftBytes, n, false};
  if (Has(d, "BLOB") || Has(d, "BINARY") || Has(d, "IMAGE")) return {"", ftBlob, 0, false};
  if (Has(d, "REAL") || Has(d, "FLOA") || Has(d, "DOUB")) return {"", ftFloat, 0, false};
  if (Has(d, "MONEY")) return {"", ftBCD, 4, false};
  // Plain DECIMAL becomes Decimal(18, 0), which gives ftBCD with scale 0.
  if (Has(d, "NUMERIC") || Has(d, "DECIMAL")) return Decimal(n > 0 ? n : 18, s > 0 ? s : 0);
  return {"", ftString, 0, false};
}

FieldDef OdbcFieldDef(int sql_type, uint64_t size, int digits, bool sql_server, bool sqlite) {
  // For example, SQL_VARCHAR of size 255 gives ftString 255, while size 0 or 10000 gives ftMemo
  // with size 0.
  const bool is_long = size == 0 || size > kLongLimit;
  const int32_t sz = is_long ? 0 : static_cast<int32_t>(size);
  switch (sql_type) {
    case SQL_CHAR:
      return is_long ? FieldDef{"", ftMemo, 0, false} : FieldDef{"", ftFixedChar, sz, false};
    case SQL_VARCHAR:
      return is_long ? FieldDef{"", ftMemo, 0, false} : FieldDef{"", ftString, sz, false};
    case SQL_WCHAR:
    case SQL_WVARCHAR:
      if (is_long) return {"", ftMemo, 0, false};
      // Without sql_server, SQL_WCHAR maps like SQL_CHAR and SQL_WVARCHAR maps like SQL_VARCHAR.
      if (sql_server) return {"", ftWideString, sz, false};
      return {"", sql_type == SQL_WCHAR ? ftFixedChar : ftString, sz, false};
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR:
      return {"", ftMemo, 0, false};
    case SQL_BIT:
      return {"", ftBoolean, 0, false};
    case SQL_TINYINT:
    case SQL_SMALLINT:
      return {"", ftSmallint, 0, false};
    case SQL_INTEGER:
      return {"", sqlite ? ftLargeint : ftInteger, 0, false};
    case SQL_BIGINT:
      return {"", ftLargeint, 0, false};
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return {"", ftFloat, 0, false};
    case SQL_NUMERIC:
    case SQL_DECIMAL:
      // The column size carries the precision here and is_long is not consulted, so a precision of
      // 19 with 2 digits gives ftFMTBcd.
      return Decimal(static_cast<int>(size), digits);
    case SQL_TYPE_DATE:
    case SQL_DATE:
      return {"", ftDate, 0, false};
    case SQL_TYPE_TIME:
    case SQL_TIME:
    case -154:  // SQL_SS_TIME2
      return {"", ftTime, 0, false};
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
      return {"", ftDateTime, 0, false};
    case SQL_GUID:
      return {"", ftGuid, kGuidSize, false};
    case SQL_BINARY:
      return is_long ? FieldDef{"", ftBlob, 0, false} : FieldDef{"", ftBytes, sz, false};
    case SQL_VARBINARY:
      return is_long ? FieldDef{"", ftBlob, 0, false} : FieldDef{"", ftVarBytes, sz, false};
    case SQL_LONGVARBINARY:
      return {"", ftBlob, 0, false};
    default:
      return is_long ? FieldDef{"", ftMemo, 0, false} : FieldDef{"", ftString, sz, false};
  }
}

FieldDef FirebirdFieldDef(int sql_type, int sub_type, int length, int scale) {
  // Type codes of the Firebird client API (SQL_TEXT = 452 ...).
  switch (sql_type) {
    case 452:  // SQL_TEXT
      return {"", ftFixedChar, length, false};
    case 448:  // SQL_VARYING
      return {"", ftString, length, false};
    case 500:  // SQL_SHORT
      // A negative scale marks a scaled integer, and the storage width fixes the precision.
      // SQL_LONG with scale -2 gives Decimal(9, 2), which is ftBCD 2; SQL_INT64 with scale -6
      // gives ftFMTBcd 6.
      return scale < 0 ? Decimal(4, -scale) : FieldDef{"", ftSmallint, 0, false};
    case 496:  // SQL_LONG
      return scale < 0 ? Decimal(9, -scale) : FieldDef{"", ftInteger, 0, false};
    case 580:  // SQL_INT64
      return scale < 0 ? Decimal(18, -scale) : FieldDef{"", ftLargeint, 0, false};
    case 482:  // SQL_FLOAT
    case 480:  // SQL_DOUBLE
    case 530:  // SQL_D_FLOAT
      return {"", ftFloat, 0, false};
    case 570:  // SQL_TYPE_DATE
      return {"", ftDate, 0, false};
    case 560:  // SQL_TYPE_TIME
      return {"", ftTime, 0, false};
    case 510:  // SQL_TIMESTAMP
      // Also DATE of dialect 1, which holds a time of day.
      return {"", ftDateTime, 0, false};
    case 32764:  // SQL_BOOLEAN
      return {"", ftBoolean, 0, false};
    case 520:  // SQL_BLOB
      // Only sub-type 1 is text; every other sub-type is binary.
      return {"", sub_type == 1 ? ftMemo : ftBlob, 0, false};
    default:
      return {"", ftString, length, false};
  }
}

}  // namespace orva::data
