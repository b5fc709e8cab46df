// What a Command and a Dataset share: a statement on a connection, the
// parameters built from its text, a command time-out, and the driver
// statement prepared on first use.
#ifndef ORVA_DATA_PREPARED_SQL_H_
#define ORVA_DATA_PREPARED_SQL_H_

#include <memory>
#include <string>
#include <utility>

#include "data/params.h"
#include "data/statement_watch.h"

namespace orva::data {

class Connection;
class Statement;

class PreparedSql {
 public:
  PreparedSql(const PreparedSql&) = delete;
  PreparedSql& operator=(const PreparedSql&) = delete;

  Connection& connection() const { return *connection_; }
  // The driver id of the connection ("ADO" for an ADO statement).
  const std::string& DriverId() const;
  bool IsAdo() const;

  const std::string& SQL() const { return sql_; }
  Params& params() { return params_; }
  // Rebuilds the parameters from the statement (new, empty parameters).
  void RefreshParams();

  // Seconds, 0 none; starts as the connection's command time-out.
  void SetCommandTimeout(int seconds) { timeout_ = seconds; }
  int CommandTimeout() const { return timeout_; }

 protected:
  // Precondition: connection is not null; held while this object lives. The
  // parameters are built from sql.
  PreparedSql(std::shared_ptr<Connection> connection, std::string sql);
  ~PreparedSql();

  // Sets the statement text, drops the prepared statement and rebuilds the
  // parameters.
  void ReplaceSQL(std::string sql);
  // The driver statement, prepared on the first call after the text is set.
  Statement& Prepared();
  // Runs run (the statement's run by the driver) within the command time-out
  // whatever the server does (see statement_watch.h).
  template <typename Run>
  decltype(auto) Watched(Run&& run) {
    return RunWatched(connection_, timeout_, std::forward<Run>(run));
  }
  template <typename Run>
  decltype(auto) Watched(RoundTrip what, Run&& run) {
    return RunWatched(connection_, timeout_, what, std::forward<Run>(run));
  }

 private:
  std::shared_ptr<Connection> connection_;
  std::string sql_;
  Params params_;
  int timeout_ = 0;
  std::unique_ptr<Statement> statement_;
};

}  // namespace orva::data

#endif  // ORVA_DATA_PREPARED_SQL_H_
