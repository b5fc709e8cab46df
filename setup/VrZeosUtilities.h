// SQL helpers of the set-up library on the session's connection: existence
// checks against the server's system tables, one-statement runs, first values,
// and the quoted texts of the database statements.
#ifndef ORVA_SETUP_VRZEOSUTILITIES_H_
#define ORVA_SETUP_VRZEOSUTILITIES_H_

#include <string>
#include <string_view>
#include <vector>

#include "data/connection.h"
#include "platform/vocabulary/exception.h"
#include "platform/vocabulary/variant.h"

namespace orva::setup {

// Statement texts are given line by line and sent joined with CR LF.
std::string JoinSqlLines(const std::vector<std::string>& lines);

// The name with its first "[" and then its first "]" removed, trimmed: the
// form in which names are looked up in the system tables.
std::string PrepareObjectName(std::string_view name);

// Existence checks on sysobjects (type "U", "P", "TR"), sysindexes and
// master.dbo.sysdatabases; the name is a literal, never SQL. Each query is
// read to its end before the call returns. Raise data::EDatabaseError
// "Error running SQL\r\n" + statement + "\r\n" + the server's message.
bool SQLObjectExists(data::Connection& c, std::string_view name, std::string_view object_type);
bool SQLTableExists(data::Connection& c, std::string_view name);
bool SQLProcedureExists(data::Connection& c, std::string_view name);
bool SQLTriggerExists(data::Connection& c, std::string_view name);
bool SQLIndexExists(data::Connection& c, std::string_view name);
bool SQLDatabaseExists(data::Connection& c, std::string_view name);
// The database check for a name already prepared (DatabaseNameOf): the name
// is looked up as it stands.
bool SQLDatabaseNamed(data::Connection& c, std::string_view name);

// Runs the statement as one command, every result of it read (so a failing
// later statement of a batch is seen). ":" is plain text. Raises as above.
bool SQLExecText(data::Connection& c, const std::string& statement);

// The first column of the first row (Null when there is no row); the rest of
// the result is read and dropped. Raises data::EDatabaseError
// "Error running SQL\r\n\r\n" + the server's message.
Variant SQLFirstValue(data::Connection& c, const std::string& query);

// The text of a value, Null (or nothing) as empty text.
std::string ValueText(const Variant& v);

// Rows of a query, every value as text (Null as empty).
struct SqlRows {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
};
// Raises data::EDatabaseError with the server's message.
SqlRows SQLAllRows(data::Connection& c, const std::string& query);

// A name that cannot go into a database statement: refused before any SQL is
// built. The message names what was wrong.
class EUnquotableName : public platform::Exception {
 public:
  using platform::Exception::Exception;
  std::string ClassName() const override { return "EUnquotableName"; }
};

// The name with one enclosing "[" "]" pair removed.
std::string StripEnclosingBrackets(std::string_view name);
// The database name as CreateDatabase and DropDatabase use it, prepared once
// for the check, the statement and the messages: trimmed, then one enclosing
// bracket pair removed.
std::string DatabaseNameOf(std::string_view name);
// The bare name as a bracketed identifier with every "]" doubled. Raises
// EUnquotableName for an empty name, one of more than 128 characters, or one
// holding a control character. what names the variable in the message
// ("database name").
std::string QuoteSqlName(std::string_view bare, std::string_view what);
// The text as a Unicode literal: N'...' with every "'" doubled.
std::string NLiteral(std::string_view text);

// The statements of CreateDatabase (for a name prepared by DatabaseNameOf)
// and DropDatabase (which prepares its own), names and paths quoted. Without
// sql7 the collation clause is appended on a line of its own.
std::string CreateDatabaseSQL(std::string_view name, std::string_view data_path,
                              std::string_view log_name, std::string_view log_path, bool sql7);
std::string DropDatabaseSQL(std::string_view name);

}  // namespace orva::setup

#endif  // ORVA_SETUP_VRZEOSUTILITIES_H_
