#include "data/prepared_sql.h"

#include "data/connection.h"
#include "data/driver.h"

namespace orva::data {

PreparedSql::PreparedSql(std::shared_ptr<Connection> connection, std::string sql)
    : connection_(std::move(connection)), sql_(std::move(sql)) {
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
  statement_.reset();
  BuildParams(sql_, params_);
}

Statement& PreparedSql::Prepared() {
  if (!statement_) statement_ = connection_->Prepare(ParseSql(sql_));
  return *statement_;
}

}  // namespace orva::data
