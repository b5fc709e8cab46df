/*
 * Runs a statement for its effect, preparing and executing it within the watch that PreparedSql
 * provides.
 */
#include "data/command.h"

#include "data/driver.h"

namespace orva::data {

Command::Command(std::shared_ptr<Connection> connection, std::string sql)
    : PreparedSql(std::move(connection), std::move(sql)) {}

int64_t Command::Execute() {
  return Watched([&] { return Prepared().Execute(params(), CommandTimeout()); });
}

}  // namespace orva::data
