#include "data/command.h"

#include "data/connection.h"
#include "data/driver.h"

namespace orva::data {

Command::Command(std::shared_ptr<Connection> connection, std::string sql)
    : connection_(std::move(connection)), sql_(std::move(sql)) {
  timeout_ = connection_->CommandTimeout();
  BuildParams(sql_, params_);
}

Command::~Command() = default;

const std::string& Command::DriverId() const {
  return connection_->DriverId();
}

bool Command::IsAdo() const {
  return connection_->IsAdo();
}

void Command::SetSQL(std::string sql) {
  sql_ = std::move(sql);
  statement_.reset();
  BuildParams(sql_, params_);
}

void Command::RefreshParams() {
  BuildParams(sql_, params_);
}

int64_t Command::Execute() {
  if (!statement_) statement_ = connection_->Prepare(ParseSql(sql_));
  return statement_->Execute(params_, timeout_);
}

}  // namespace orva::data
