// Ends a round trip to a database server (a statement's execute, a fetch, a
// commit, a rollback) within its command time-out, or soon after its call's
// client has gone, whatever the server does. The driver's own time-out is
// left to act first; many leave it to the server, which a hung server or a
// cut link never answers. So at the time-out, or when the call is cancelled
// (platform/concurrency/cancel_token.h), the watch cancels the statement
// (Connection::Cancel); when that has not ended it kGiveUpAfter later, it
// gives the connection up (Connection::GiveUp: closed, never lent again) and
// shuts down the link the round trip waits on (platform/os/socket_wait.h), so
// that the driver's call returns. It then fails with an error naming the
// data name. A wait on no link (SQLite's sleep on a lock another process
// holds) is not given up: it ends by its own bound, the driver's lock wait.
//
// Threads: the deadlines and the giving up run on the timers of the env
// (platform/concurrency/env.h), which never wait on a driver; the cancels, which may
// wait as long as their server does, on its side threads. Neither waits
// behind the other. The env and the cancel token are those of the thread's
// call context (platform/concurrency/call_context.h), unless an env is given. A cancel
// that fails is logged; the give-up still comes.
#ifndef ORVA_DATA_STATEMENT_WATCH_H_
#define ORVA_DATA_STATEMENT_WATCH_H_

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "data/connection.h"
#include "data/data_error.h"
#include "platform/concurrency/env.h"

namespace orva::data {

// What a watched round trip is, for its error.
enum class RoundTrip { kStatement, kFetch, kCommit, kRollback };

class StatementWatch {
 public:
  static constexpr std::chrono::seconds kGiveUpAfter{2};
  // How often a round trip past its give-up is looked at again while it
  // waits on no link that can be ended.
  static constexpr std::chrono::milliseconds kLookAgainAfter{250};

  // Watches the round trip the calling thread makes on connection from now
  // on: for timeout_seconds (none when 0 or less) and for the cancel of the
  // thread's call, when it has one. Deadlines are read from env's clock.
  StatementWatch(std::shared_ptr<Connection> connection, int timeout_seconds,
                 RoundTrip what = RoundTrip::kStatement);
  StatementWatch(std::shared_ptr<Connection> connection, int timeout_seconds, RoundTrip what,
                 platform::Env& env);
  // The round trip has returned: the watch does nothing more.
  ~StatementWatch();
  StatementWatch(const StatementWatch&) = delete;
  StatementWatch& operator=(const StatementWatch&) = delete;

  // After the round trip failed with driver_message: raises the time-out
  // error when the watch cancelled it at its time-out or gave it up; else
  // returns (a cancel for a client that has gone keeps the driver's error).
  void RaiseIfEnded(const std::string& driver_message) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Runs run() (one round trip) under a watch of connection for
// timeout_seconds and returns what it returns.
template <typename Run>
decltype(auto) RunWatched(const std::shared_ptr<Connection>& connection, int timeout_seconds,
                          RoundTrip what, Run&& run) {
  StatementWatch watch(connection, timeout_seconds, what);
  try {
    return std::forward<Run>(run)();
  } catch (const EDatabaseError& e) {
    watch.RaiseIfEnded(e.what());
    throw;
  }
}
template <typename Run>
decltype(auto) RunWatched(const std::shared_ptr<Connection>& connection, int timeout_seconds,
                          Run&& run) {
  return RunWatched(connection, timeout_seconds, RoundTrip::kStatement, std::forward<Run>(run));
}

// Whether connection's server link answers a ping within kPingSeconds
// (under a watch as a statement's); never raises.
inline constexpr int kPingSeconds = 5;
bool LinkAnswers(const std::shared_ptr<Connection>& connection);

}  // namespace orva::data

#endif  // ORVA_DATA_STATEMENT_WATCH_H_
