// A session with a database through one driver ("ADO" over ODBC, "IBX" over
// the Firebird client library, "DBX" over SQLite).
#ifndef ORVA_DATA_CONNECTION_H_
#define ORVA_DATA_CONNECTION_H_

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/connection_string.h"
#include "data/data_error.h"
#include "data/field.h"
#include "data/params.h"

namespace orva::data {

class Statement;

// One open session, used by one thread at a time. Cancel and GiveUp alone
// come from other threads while it works: a call's cancellation and the
// statement watch.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  virtual ~Connection() = default;

  // "ADO", "IBX" or "DBX".
  const std::string& DriverId() const { return spec_.driver_id; }
  bool IsAdo() const { return spec_.driver_id == kDriverAdo; }
  // The connection string it was opened with. Holds the password: log
  // ConnectionStringForLog(ConnectionString()) instead.
  const std::string& ConnectionString() const { return connection_string_; }
  const ConnectionSpec& Spec() const { return spec_; }

  // The database product the driver reports ("Microsoft SQL Server",
  // "PostgreSQL", "SQLite", "Firebird"); "" when it does not say.
  virtual std::string DbmsName() const { return {}; }

  // False once the link to the server failed; such a connection is not reused.
  bool Healthy() const { return !broken_.load(); }
  // False once what the session holds is in doubt: its link failed, a
  // statement on it was cancelled, or a transaction failed to begin, commit
  // or roll back. The database may then have ended a transaction that the
  // driver still counts as open (SQLite rolls back an interrupted write
  // itself), so later writes would commit on their own. Such a connection
  // is closed, never lent again.
  bool Sound() const { return Healthy() && !in_doubt_.load(); }
  virtual void Close() = 0;

  // Transactions. Without one, every statement commits on its own. A
  // failure raises EDatabaseError and leaves the connection unsound. The
  // commit and the rollback are round trips watched as a statement is
  // (statement_watch.h), for timeout_seconds (0: only for the cancel of the
  // thread's call), when the connection is held by a shared_ptr.
  void BeginTransaction() { Doubting(&Connection::DriverBegin); }
  void CommitTransaction(int timeout_seconds = 0);
  void RollbackTransaction(int timeout_seconds = 0);
  virtual bool InTransaction() const = 0;

  // Ends the statement running on this connection, called from another
  // thread; that statement then fails with the driver's message. Nothing when
  // none runs, so a caller racing the statement's start calls it again until
  // its worker is done. A driver that cannot cancel lets the statement run.
  // The connection is unsound from the first call on.
  void Cancel() {
    in_doubt_ = true;
    DriverCancel();
  }

  // Marks the connection broken from another thread: a statement on it ran
  // past its command time-out and did not end when cancelled (see
  // statement_watch.h). It is closed, never lent again.
  void GiveUp() {
    in_doubt_ = true;
    broken_ = true;
  }

  // The driver's cheapest round trip to the server (none for a driver
  // without a link, SQLite); raises EDatabaseError when it fails. A link
  // found gone marks the connection broken. See LinkAnswers in
  // statement_watch.h for one bounded in time.
  void Ping() { DriverPing(); }

  // The data name the pool lends it for; empty for a connection of its own.
  const std::string& DataName() const { return data_name_; }
  void SetDataName(std::string name) { data_name_ = std::move(name); }

  // Command time-out in seconds given to datasets and commands made after the
  // call (0: none). Statements run under a watch that ends them within it
  // whatever the server does (statement_watch.h).
  void SetCommandTimeout(int seconds) { command_timeout_ = seconds; }
  int CommandTimeout() const { return command_timeout_; }

  // Schema lists, in the driver's order: user tables, views, stored procedures.
  virtual std::vector<std::string> GetTableNames() = 0;
  virtual std::vector<std::string> GetViewNames() = 0;
  virtual std::vector<std::string> GetStoredProcNames() = 0;
  // The columns of a table, in table order, with type and size as datasets
  // give them. The name is looked up, never put into SQL. An unknown table
  // gives no columns.
  virtual std::vector<FieldDef> GetTableFields(std::string_view table) = 0;

  // For Dataset and Command: prepares a parsed statement.
  virtual std::unique_ptr<Statement> Prepare(const ParsedSql& sql) = 0;

 protected:
  Connection(std::string connection_string, ConnectionSpec spec)
      : connection_string_(std::move(connection_string)), spec_(std::move(spec)) {}
  // Drivers call this when the server link is gone.
  void MarkBroken() { broken_ = true; }
  // Raises e, a lost link: the connection is marked broken, and the error
  // names the data name (a driver's own text names neither the link nor it).
  [[noreturn]] void RaiseLinkLost(const EDatabaseError& e);

  // What the driver does for the calls of the same names.
  virtual void DriverBegin() = 0;
  virtual void DriverCommit() = 0;
  virtual void DriverRollback() = 0;
  virtual void DriverCancel() {}
  virtual void DriverPing() {}

 private:
  void Watched(void (Connection::*step)(), int timeout_seconds, bool commit);
  void Doubting(void (Connection::*step)()) {
    try {
      (this->*step)();
    } catch (...) {
      in_doubt_ = true;
      throw;
    }
  }

  std::string connection_string_;
  ConnectionSpec spec_;
  std::atomic<bool> broken_{false};
  std::atomic<bool> in_doubt_{false};
  int command_timeout_ = 0;
  std::string data_name_;
};

// Opens a connection from either form of connection string (see
// connection_string.h). Raises EDatabaseError with the driver's message.
std::unique_ptr<Connection> OpenConnection(std::string_view connection_string);
// The same from a spec built in code, so values need no quoting.
std::unique_ptr<Connection> OpenConnection(const ConnectionSpec& spec);

}  // namespace orva::data

#endif  // ORVA_DATA_CONNECTION_H_
