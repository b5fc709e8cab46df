// How each driver's column types become TFieldType and size (internal to data/).
//
// SQLite (DBX), by the declared type, upper-cased (first rule that matches):
//   BIGINT, INT8                      ftLargeint   0
//   SMALLINT, TINYINT, INT2           ftSmallint   0
//   BOOL...                           ftBoolean    0
//   INT4, MEDIUMINT                   ftInteger    0
//   ...INT...                         ftLargeint   0   (INTEGER, INT: SQLite
//                                     stores them as 64-bit values)
//   DATETIME, TIMESTAMP               ftDateTime   0
//   DATE                              ftDate       0
//   TIME                              ftTime       0
//   GUID, UUID, UNIQUEIDENTIFIER      ftGuid       38
//   MEMO, LONGVARCHAR, CLOB           ftMemo       0
//   ...CHAR(n)..., TEXT(n)            ftString     n
//   ...CHAR..., TEXT (no length)      ftString     0
//   VARBINARY(n), BINARY(n)           ftVarBytes / ftBytes  n
//   BLOB, ...BINARY..., IMAGE         ftBlob       0
//   REAL, FLOAT, DOUBLE               ftFloat      0
//   NUMERIC(p,s), DECIMAL(p,s), MONEY ftBCD s (p <= 18, s <= 4; MONEY 4), else ftFMTBcd s
//   anything else                     ftString     0
//   no declared type (expressions): by the value of the first row: integer
//   ftLargeint, real ftFloat, text ftString, blob ftBlob, null ftString.
//   Dates are read from ISO texts or Julian day numbers, written as ISO texts.
//
// ODBC (ADO), by the SQL type the driver describes:
//   SQL_CHAR                          ftFixedChar  column size
//   SQL_VARCHAR                       ftString     column size
//   SQL_WCHAR, SQL_WVARCHAR           ftWideString column size for SQL Server
//                                     providers (national columns); ftFixedChar /
//                                     ftString for other ODBC drivers, whose
//                                     wide types only tell how they speak
//   SQL_LONGVARCHAR, SQL_WLONGVARCHAR ftMemo       0
//   SQL_BIT                           ftBoolean    0
//   SQL_TINYINT, SQL_SMALLINT         ftSmallint   0
//   SQL_INTEGER                       ftInteger    0 (ftLargeint on SQLite)
//   SQL_BIGINT                        ftLargeint   0
//   SQL_REAL, SQL_FLOAT, SQL_DOUBLE   ftFloat      0
//   SQL_NUMERIC, SQL_DECIMAL          ftBCD scale (precision <= 18, scale <= 4), else ftFMTBcd
//                                     scale
//   SQL_TYPE_DATE                     ftDate       0
//   SQL_TYPE_TIME, SQL_SS_TIME2       ftTime       0
//   SQL_TYPE_TIMESTAMP                ftDateTime   0
//   SQL_GUID                          ftGuid       38
//   SQL_BINARY                        ftBytes      column size
//   SQL_VARBINARY                     ftVarBytes   column size (ftBlob when unbounded)
//   SQL_LONGVARBINARY                 ftBlob       0
//   anything else                     ftString     column size
//   Columns of more than 8000 characters or bytes are ftMemo / ftBlob.
//
// Firebird (IBX), by the SQL type of the described column:
//   CHAR(n)                           ftFixedChar  n
//   VARCHAR(n)                        ftString     n
//   SMALLINT / INTEGER / BIGINT       ftSmallint / ftInteger / ftLargeint  0
//   ... with a scale (NUMERIC, DECIMAL) ftBCD -scale (precision <= 18, scale <= 4), else ftFMTBcd
//   FLOAT, DOUBLE PRECISION           ftFloat      0
//   DATE (dialect 3)                  ftDate       0
//   TIME                              ftTime       0
//   TIMESTAMP, DATE (dialect 1)       ftDateTime   0
//   BOOLEAN                           ftBoolean    0
//   BLOB SUB_TYPE TEXT                ftMemo       0
//   BLOB (other sub-types)            ftBlob       0
//
// Texts cross as ANSI (Windows-1252) whatever the driver speaks, except a
// text holding a character the code page lacks, which is kept whole as a wide
// string (its field type unchanged). ODBC texts are fetched as UTF-16; from a
// driver that refuses that, as narrow characters read as UTF-8 when valid,
// else as ANSI. SQLite's integer and float columns are read over ODBC as the
// texts the driver keeps, so that a value of another storage class is seen.
#ifndef ORVA_DATA_TYPE_MAP_H_
#define ORVA_DATA_TYPE_MAP_H_

#include <cstdint>
#include <string_view>

#include "data/field.h"

namespace orva::data {

// SQLite: a declared column type; empty for an expression column.
FieldDef SqliteFieldDef(std::string_view decl_type);

// ODBC: an SQL type with column size and decimal digits. sqlite: the
// database is SQLite, whose INTEGER columns hold 64-bit values.
FieldDef OdbcFieldDef(int sql_type, uint64_t column_size, int decimal_digits, bool sql_server,
                      bool sqlite = false);

// Firebird: the described type (without the null flag bit), sub-type, length
// (characters, as the connection speaks a one-byte character set) and scale.
FieldDef FirebirdFieldDef(int sql_type, int sub_type, int length, int scale);

}  // namespace orva::data

#endif  // ORVA_DATA_TYPE_MAP_H_
