/*
 * Builds and runs the set-up library's SQL on a data::Connection. Existence checks count rows in
 * the server's system tables, and statements are prepared from their text exactly as written. Each
 * result is read to its end, so the connection is free for the next statement. Failures in the
 * checks and in SQLExecText come back as data::EDatabaseError with the statement text in the
 * message. Names for CREATE and DROP DATABASE go through QuoteSqlName and NLiteral while the text
 * is built, so a name that cannot be quoted raises EUnquotableName before any SQL exists.
 */
#include "setup/VrZeosUtilities.h"

#include <memory>

#include "common/vrParseData.h"
#include "common/vrStringFuncs.h"
#include "data/data_error.h"
#include "data/driver.h"
#include "data/params.h"

namespace orva::setup {

namespace {

// Compared with the string_view size, so the limit counts bytes: a multi-byte character uses more
// than one of the 128.
constexpr size_t kMaxNameLength = 128;

// The statement exactly as written: installer SQL holds ":" as plain text.
std::unique_ptr<data::Statement> PrepareVerbatim(data::Connection& c, const std::string& sql) {
  return c.Prepare(data::ParsedSql{sql, {}});
}

// The first column of the first row; every row is read so the connection is
// free again when this returns.
Variant FirstValue(data::Connection& c, const std::string& sql) {
  auto statement = PrepareVerbatim(c, sql);
  data::Params none;
  auto cursor = statement->Open(none, c.CommandTimeout());
  std::vector<Variant> row;
  Variant first = Variant::Null();
  // The result stays Null when there is no row, or when the first row has no columns.
  if (cursor->Next(row) && !row.empty()) first = row[0];
  // The remaining rows are drained, as the opening comment requires, so the next statement on this
  // connection does not meet a pending result.
  while (cursor->Next(row)) {
  }
  return first;
}

// A count of 0, or Null when no row came back, gives false; a count of 3 gives true.
bool CountAboveZero(data::Connection& c, const std::vector<std::string>& lines) {
  const std::string sql = JoinSqlLines(lines);
  try {
    Variant v = FirstValue(c, sql);
    return !v.IsEmptyOrNull() && v.AsInt64() > 0;
  } catch (const std::exception& e) {
    // Any std::exception is caught here, including a data::EDatabaseError from the data layer, and
    // is raised again with the joined statement in front of its message.
    throw data::EDatabaseError("Error running SQL\r\n" + sql + "\r\n" + e.what());
  }
}

}  // namespace

std::string ValueText(const Variant& v) {
  return v.IsEmptyOrNull() ? std::string() : v.AsString();
}

// For {"a", "b"} this gives "a\r\nb"; an empty list gives empty text.
std::string JoinSqlLines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += "\r\n";
    out += lines[i];
  }
  return out;
}

// Only one "[" and one "]" are removed, each the first of its kind. For " [dbo].[Orders] " the "["
// goes first, then the first "]", which leaves " dbo.[Orders] ", and trimming gives
// "dbo.[Orders]".
std::string PrepareObjectName(std::string_view name) {
  std::string n(name);
  size_t open = n.find('[');
  if (open != std::string::npos) n.erase(open, 1);
  size_t close = n.find(']');
  if (close != std::string::npos) n.erase(close, 1);
  return common::Trim(n);
}

bool SQLObjectExists(data::Connection& c, std::string_view name, std::string_view object_type) {
  const std::string n = PrepareObjectName(name);
  return CountAboveZero(c, {"select count(*) from sysobjects",
                            "where sysobjects.xtype = " + common::SQLStr(object_type),
                            "AND name = " + common::SQLStr(n)});
}

bool SQLTableExists(data::Connection& c, std::string_view name) {
  return SQLObjectExists(c, name, "U");
}

bool SQLProcedureExists(data::Connection& c, std::string_view name) {
  return SQLObjectExists(c, name, "P");
}

bool SQLTriggerExists(data::Connection& c, std::string_view name) {
  return SQLObjectExists(c, name, "TR");
}

// The query filters by name only, so an index with that name on any table counts.
bool SQLIndexExists(data::Connection& c, std::string_view name) {
  const std::string n = PrepareObjectName(name);
  return CountAboveZero(c,
                        {"select count(*) from sysindexes", "WHERE name = " + common::SQLStr(n)});
}

// Unlike SQLDatabaseNamed, the name is passed through PrepareObjectName first.
bool SQLDatabaseExists(data::Connection& c, std::string_view name) {
  return SQLDatabaseNamed(c, PrepareObjectName(name));
}

bool SQLDatabaseNamed(data::Connection& c, std::string_view name) {
  return CountAboveZero(c, {"select count(*) from master.dbo.sysdatabases",
                            "where sysdatabases.name = " + common::SQLStr(name)});
}

// The result is always true. A failure reaches the caller as the exception.
bool SQLExecText(data::Connection& c, const std::string& statement) {
  try {
    data::Params none;
    PrepareVerbatim(c, statement)->Execute(none, c.CommandTimeout());
  } catch (const std::exception& e) {
    throw data::EDatabaseError("Error running SQL\r\n" + statement + "\r\n" + e.what());
  }
  return true;
}

Variant SQLFirstValue(data::Connection& c, const std::string& query) {
  try {
    return FirstValue(c, query);
  } catch (const std::exception& e) {
    throw data::EDatabaseError(std::string("Error running SQL\r\n\r\n") + e.what());
  }
}

// Column names come from the cursor before any row is read. Every row is turned to text through
// ValueText and kept in memory.
SqlRows SQLAllRows(data::Connection& c, const std::string& query) {
  auto statement = PrepareVerbatim(c, query);
  data::Params none;
  auto cursor = statement->Open(none, c.CommandTimeout());
  SqlRows out;
  for (const auto& col : cursor->Columns()) out.columns.push_back(col.name);
  std::vector<Variant> row;
  while (cursor->Next(row)) {
    std::vector<std::string> texts;
    texts.reserve(row.size());
    for (const Variant& v : row) texts.push_back(ValueText(v));
    out.rows.push_back(std::move(texts));
  }
  return out;
}

// "[Sales]" gives "Sales", "[]" gives empty text, and "[Sales" is returned unchanged.
std::string StripEnclosingBrackets(std::string_view name) {
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  return std::string(name);
}

// Trimming comes first, so " [Sales] " gives "Sales"; blanks inside the brackets, as in "[ Sales
// ]", are kept.
std::string DatabaseNameOf(std::string_view name) {
  return StripEnclosingBrackets(common::Trim(name));
}

// "a]b" becomes "[a]]b]". The length limit is checked on the bare name, so doubling can make the
// quoted text longer than 130 bytes.
std::string QuoteSqlName(std::string_view bare, std::string_view what) {
  if (bare.empty()) throw EUnquotableName("The " + std::string(what) + " is empty");
  if (bare.size() > kMaxNameLength) {
    throw EUnquotableName("The " + std::string(what) + " is longer than " +
                          std::to_string(kMaxNameLength) + " characters");
  }
  std::string out = "[";
  for (char ch : bare) {
    // Bytes below 0x20 and 0x7f are refused; bytes from 0x80 up pass unchanged.
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) {
      throw EUnquotableName("The " + std::string(what) + " holds a control character");
    }
    out += ch;
    if (ch == ']') out += ']';
  }
  return out + "]";
}

// "O'Brien" becomes N'O''Brien'.
std::string NLiteral(std::string_view text) {
  std::string out = "N'";
  for (char ch : text) {
    out += ch;
    if (ch == '\'') out += '\'';
  }
  return out + "'";
}

std::string CreateDatabaseSQL(std::string_view name, std::string_view data_path,
                              std::string_view log_name, std::string_view log_path, bool sql7) {
  // The name is quoted first, so an unquotable name raises before any other part of the statement
  // is assembled.
  const std::string quoted = QuoteSqlName(name, "database name");
  std::string sql = "CREATE DATABASE " + quoted + " ON (NAME = " + NLiteral(name) +
                    ", FILENAME = " + NLiteral(data_path) + ", SIZE = 75, FILEGROWTH = 10%) " +
                    "LOG ON (NAME = " + NLiteral(log_name) + ", FILENAME = " + NLiteral(log_path) +
                    " , FILEGROWTH = 10%) ";
  // Without sql7 the COLLATE clause follows on its own line; with sql7 the statement ends after
  // the LOG ON clause.
  if (!sql7) sql += "\r\n COLLATE SQL_Latin1_General_CP1_CS_AS";
  return sql;
}

// The raw installer name is accepted here: " [Sales] " becomes "DROP DATABASE [Sales]".
std::string DropDatabaseSQL(std::string_view name) {
  return "DROP DATABASE " + QuoteSqlName(DatabaseNameOf(name), "database name");
}

}  // namespace orva::setup
