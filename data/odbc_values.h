// ODBC value transfer of the "ADO" driver (internal to data/): cells read
// one by one or in bound blocks, parameters bound and read back, and the
// diagnostics of a handle.
#ifndef ORVA_DATA_ODBC_VALUES_H_
#define ORVA_DATA_ODBC_VALUES_H_

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "data/data_error.h"
#include "data/field.h"
#include "data/params.h"
#include "platform/vocabulary/variant.h"

namespace orva::data {

// s as the wide characters the ODBC calls take.
const SQLWCHAR* W(const std::u16string& s);

// Text of a driver that speaks narrow characters: UTF-8 when it is valid
// UTF-8, else ANSI bytes.
std::u16string DriverNarrowText(std::string_view bytes);

// The diagnostic records of a handle, joined by line breaks, as the error to
// raise; fallback when the handle has none. A lost link (class 08, a server
// shut down under the session, a link time-out) is marked so.
EDatabaseError Diagnostics(SQLSMALLINT type, SQLHANDLE handle, const char* fallback);

// An integer or float column of SQLite, read as the text the driver keeps:
// its own conversions round a fraction in an integer column and give NULL for
// a text in a float column.
bool IsSqliteNumber(TFieldType t);
Variant ReadNumberText(SQLHSTMT st, SQLUSMALLINT col, const FieldDef& column);

// A date or time column read as its text (see odbc_values.cpp for which);
// zero_date_fails: a date of zeros, the driver's text for a date it cannot
// show, is no date.
Variant ReadDateText(SQLHSTMT st, SQLUSMALLINT col, const std::string& column,
                     bool zero_date_fails = false);

// The value of a column read with SQLGetData; narrow: the driver refuses
// wide characters.
Variant ReadValue(SQLHSTMT st, SQLUSMALLINT col, const FieldDef& column, bool narrow);

// One column bound for block fetches: a cell of `width` bytes per row of the
// block and an indicator per row. c_type 0: not bound, read with SQLGetData.
struct BoundColumn {
  SQLSMALLINT c_type = 0;
  SQLLEN width = 0;
  bool text = false;             // may come back cut to the buffer; then read again
  bool number_text = false;      // a SQLite number as its text, which never fills the cell
  bool zero_date_fails = false;  // a date text of zeros is no date (see DriverDateText)
  std::vector<char> cells;
  std::vector<SQLLEN> indicators;
};

constexpr size_t kBlockBytes = 512 * 1024;  // buffer of one block of rows
constexpr size_t kMaxBlockRows = 1024;

// How column of type t (size: its declared characters) binds, if it can;
// dates_as_text: date columns bind as the driver's texts (times always do);
// sqlite: integer and float columns bind as the texts SQLite keeps.
BoundColumn BindingFor(TFieldType t, int32_t size, bool narrow, bool dates_as_text, bool sqlite);

// The value of row r of a bound column; false when the cell was cut to the
// buffer and must be read again with SQLGetData.
bool BoundValue(const BoundColumn& b, size_t r, const FieldDef& column, bool narrow, Variant& out);

// The buffer of one bound parameter; lives until the statement's results are read.
struct ParamBuffer {
  Param* param = nullptr;
  SQLSMALLINT c_type = SQL_C_WCHAR;
  SQLSMALLINT sql_type = SQL_VARCHAR;
  SQLULEN column_size = 1;
  SQLSMALLINT digits = 0;
  SQLLEN indicator = 0;
  std::u16string wide;
  std::string bytes;
  SQLBIGINT big = 0;
  SQLINTEGER integer = 0;
  double dbl = 0;
  unsigned char bit = 0;
  SQL_TIMESTAMP_STRUCT ts{};
  SQL_DATE_STRUCT date{};
  SQLPOINTER data = nullptr;
  SQLLEN capacity = 0;
  bool narrow_text = false;  // a text sent as narrow (UTF-8) characters
  bool time_text = false;    // a time sent as its text
};

// Fills b for its parameter: the C and SQL types, sizes and the value.
void PrepareBuffer(ParamBuffer& b, bool narrow);

// The value an output parameter returned.
Variant OutputValue(const ParamBuffer& b);

}  // namespace orva::data

#endif  // ORVA_DATA_ODBC_VALUES_H_
