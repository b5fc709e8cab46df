// A statement run for its effect: parameters in and out, rows affected.
#ifndef ORVA_DATA_COMMAND_H_
#define ORVA_DATA_COMMAND_H_

#include <cstdint>
#include <memory>
#include <string>

#include "data/params.h"

namespace orva::data {

class Connection;
class Statement;

class Command {
 public:
  // Precondition: connection is not null; held while the command lives.
  explicit Command(std::shared_ptr<Connection> connection, std::string sql = {});
  ~Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  Connection& connection() const { return *connection_; }
  const std::string& DriverId() const;
  bool IsAdo() const;

  const std::string& SQL() const { return sql_; }
  // Sets the statement and rebuilds the parameters from it.
  void SetSQL(std::string sql);
  Params& params() { return params_; }
  // Rebuilds the parameters from the statement (new, empty parameters).
  void RefreshParams();

  // Seconds, 0 none; starts as the connection's command time-out.
  void SetCommandTimeout(int seconds) { timeout_ = seconds; }
  int CommandTimeout() const { return timeout_; }

  // Runs the statement; returns the rows affected (-1 when the driver does
  // not say). Output parameters take their returned values. The statement is
  // prepared once and reused while the SQL stays the same.
  int64_t Execute();

 private:
  std::shared_ptr<Connection> connection_;
  std::string sql_;
  Params params_;
  int timeout_ = 0;
  std::unique_ptr<Statement> statement_;
};

}  // namespace orva::data

#endif  // ORVA_DATA_COMMAND_H_
