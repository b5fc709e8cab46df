// A statement run for its effect: parameters in and out, rows affected.
#ifndef ORVA_DATA_COMMAND_H_
#define ORVA_DATA_COMMAND_H_

#include <cstdint>
#include <memory>
#include <string>

#include "data/prepared_sql.h"

namespace orva::data {

class Command : public PreparedSql {
 public:
  // Precondition: connection is not null; held while the command lives.
  explicit Command(std::shared_ptr<Connection> connection, std::string sql = {});
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // Sets the statement and rebuilds the parameters from it.
  void SetSQL(std::string sql) { ReplaceSQL(std::move(sql)); }

  // Runs the statement; returns the rows affected (-1 when the driver does
  // not say). Output parameters take their returned values. The statement is
  // prepared once and reused while the SQL stays the same.
  int64_t Execute();
};

}  // namespace orva::data

#endif  // ORVA_DATA_COMMAND_H_
