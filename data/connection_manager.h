// The pool of named database connections.
//
// A connection is taken by name; a free pooled connection of that name is
// reused, else a new one is opened while fewer than MaxPoolSize exist over all
// names; at the limit the taker waits, retrying every WaitIntervalSeconds. The
// connection goes back to the pool when the last holder of the handle drops
// it. Waiting is bounded by MaxWait: past it the taker fails with an error
// naming the data name and the limit. Every PoolTimeoutSeconds (0: never) an
// action on the env's timers closes the pooled connections no one is using;
// what it lets out is logged and the next one still comes. ClearPool drops every
// pooled connection; those in use close when released. A connection is
// lent again only when it comes back sound (Connection::Sound: its server
// link held, no statement on it was cancelled, every transaction on it began
// and ended as asked), outside a transaction, and with its definition
// unchanged since it was opened; any other is closed on release.
//
// A close may wait on its server (a rollback, a detach): the connections the
// pool drops for others (the idle close, ClearPool, DropChangedConnections,
// room made at the limit) close on the env's side threads, the dropping
// thread waiting a second at most; only a connection's own last holder
// closes it itself. A close that fails is logged; the connection is dropped
// all the same.
//
// Time: the idle close, the idle check before lending and the wait at the
// limit read the env's clock (a test gives an env on a clock of its own).
//
// One manager serves the whole data service: every request worker calls it
// at once, so each member may be called from any thread at any time.
#ifndef ORVA_DATA_CONNECTION_MANAGER_H_
#define ORVA_DATA_CONNECTION_MANAGER_H_

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/connection.h"
#include "platform/concurrency/env.h"

namespace orva::data {

struct ConnectionDefinition {
  std::string name;
  std::string connection_string;
  std::string description;
  bool is_default = false;
};

class ConnectionManager {
 public:
  // A free connection that sat idle this long has its server link checked
  // (LinkAnswers) before it is lent: its server may have restarted or gone
  // meanwhile. One whose link is gone is closed and the names taken again.
  static constexpr std::chrono::seconds kCheckIdleAfter{1};

  // Opens a connection for a definition; the default is OpenConnection.
  using Opener = std::function<std::unique_ptr<Connection>(const ConnectionDefinition&)>;

  // env: its owner's (the program's, a test's); outlives the manager.
  explicit ConnectionManager(platform::Env& env);
  ConnectionManager(Opener opener, platform::Env& env);
  // Closes the pooled connections; handles still out close when released.
  ~ConnectionManager();
  ConnectionManager(const ConnectionManager&) = delete;
  ConnectionManager& operator=(const ConnectionManager&) = delete;

  // The connection list. Names compare without regard to case. A pooled
  // connection is only handed out while its name is listed with the
  // connection string it was opened with.
  void ClearConnectionDefinitions();
  void AddConnectionDefinition(ConnectionDefinition def);
  std::vector<ConnectionDefinition> ConnectionDefinitions() const;
  // The name of the definition marked default; empty when none is.
  std::string DefaultConnectionName() const;

  // Takes the pooled connection of a name, opening it when new; waits at the
  // limit. Raises EDatabaseError for an unknown name ("Connection \"x\" not
  // found in the connection list") and with the driver's message when the
  // connection cannot be opened.
  std::shared_ptr<Connection> NewConnection(std::string_view name);
  // The connection of the default definition.
  std::shared_ptr<Connection> NewDefaultConnection();
  // Takes one connection per name (a name may repeat) all at once: while it
  // waits it holds none of them, so takers of several never deadlock each
  // other. More names than MaxPoolSize fail at once.
  std::vector<std::shared_ptr<Connection>> NewConnections(const std::vector<std::string>& names);

  // After the connection list changed: closes the free connections whose
  // name is gone or whose connection string differs; those in use close
  // when released.
  void DropChangedConnections();

  // Drops every pooled connection; those in use close when released.
  void ClearPool();

  int MaxPoolSize() const;
  void SetMaxPoolSize(int n);
  int PoolTimeoutSeconds() const;
  // Raises EDatabaseError when the value changes while the pool holds
  // connections.
  void SetPoolTimeoutSeconds(int seconds);
  int WaitIntervalSeconds() const;
  void SetWaitIntervalSeconds(int seconds);
  // The longest a taker waits at the limit (0: it fails at once).
  std::chrono::milliseconds MaxWait() const;
  void SetMaxWait(std::chrono::milliseconds wait);

  // Connections that exist (in use and free), and those free in the pool.
  int ConnectionCount() const;
  int FreeCount() const;
  // Takers waiting at the limit for a connection to come free.
  int WaiterCount() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace orva::data

#endif  // ORVA_DATA_CONNECTION_MANAGER_H_
