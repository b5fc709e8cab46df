/*
 * Holds a statement text with its parameters and prepares the driver statement lazily. The
 * constructor and ReplaceSQL rebuild the parameters from the text. Prepared rewrites the text into
 * "?" form and asks the connection to prepare it on first use, then keeps the result until the
 * text changes.
 */
#include "data/prepared_sql.h"

#include "data/connection.h"
#include "data/data_error.h"
#include "data/driver.h"

namespace orva::data {

namespace {

// True when the text holds nothing but blanks and comments. Drivers answer
// such a text with misleading errors ("out of memory") or not at all.
bool IsBlankSql(std::string_view sql) {
  // Skips blanks, ";" and both kinds of comment; an unclosed comment ends the text, so the text
  // counts as blank.
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v' || c == ';') {
      ++i;
    } else if (sql.compare(i, 2, "--") == 0) {
      // i now points at the line break, which the blank branch then steps over.
      i = sql.find('\n', i);
      if (i == std::string_view::npos) return true;
    } else if (sql.compare(i, 2, "/*") == 0) {
      i = sql.find("*/", i + 2);
      if (i == std::string_view::npos) return true;
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

PreparedSql::PreparedSql(std::shared_ptr<Connection> connection, std::string sql)
    : connection_(std::move(connection)), sql_(std::move(sql)) {
  // The time-out is copied once, so a later change to the connection's time-out does not reach
  // this statement.
  timeout_ = connection_->CommandTimeout();
  BuildParams(sql_, params_);
}

PreparedSql::~PreparedSql() = default;

const std::string& PreparedSql::DriverId() const {
  return connection_->DriverId();
}

bool PreparedSql::IsAdo() const {
  return connection_->IsAdo();
}

void PreparedSql::RefreshParams() {
  BuildParams(sql_, params_);
}

void PreparedSql::ReplaceSQL(std::string sql) {
  sql_ = std::move(sql);
  // The prepared statement belongs to the old text, so it is dropped and the next Prepared call
  // prepares the new text.
  statement_.reset();
  BuildParams(sql_, params_);
}

Statement& PreparedSql::Prepared() {
  // The blank check runs only before preparing, so an all-comment text raises here instead of
  // reaching the driver.
  if (!statement_ && IsBlankSql(sql_)) throw EDatabaseError("The SQL text is empty");
  if (!statement_) statement_ = connection_->Prepare(ParseSql(sql_));
  return *statement_;
}

}  // namespace orva::data
