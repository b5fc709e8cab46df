// Ends a statement within its command time-out whatever its server does.
// The driver's own time-out is left to act first; many leave it to the
// server, which a hung server or a cut link never answers. So at the
// time-out the watch cancels the statement (Connection::Cancel), and when
// that has not ended it kGiveUpAfter later, it gives the connection up
// (Connection::GiveUp: closed, never lent again) and closes the link the
// statement's thread waits on, so that the driver's call returns. The
// statement then fails with a time-out error naming the data name.
//
// Threads: one watch thread keeps the deadlines of every watched statement
// and never waits on a driver: the cancels and the closing of links run on
// side threads (platform/side_threads.h).
#ifndef ORVA_DATA_STATEMENT_WATCH_H_
#define ORVA_DATA_STATEMENT_WATCH_H_

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "data/connection.h"
#include "data/data_error.h"

namespace orva::data {

class StatementWatch {
 public:
  static constexpr std::chrono::seconds kGiveUpAfter{2};

  // Watches the statement the calling thread runs on connection from now on
  // for timeout_seconds (no watch when 0 or less).
  StatementWatch(std::shared_ptr<Connection> connection, int timeout_seconds);
  // The statement has returned: the watch does nothing more.
  ~StatementWatch();
  StatementWatch(const StatementWatch&) = delete;
  StatementWatch& operator=(const StatementWatch&) = delete;

  // After the statement failed with driver_message: raises the time-out
  // error when the watch cancelled it or gave it up; else returns.
  void RaiseIfEnded(const std::string& driver_message) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Runs run() (one driver call of a statement) under a watch of connection's
// statement for timeout_seconds and returns what it returns.
template <typename Run>
decltype(auto) RunWatched(const std::shared_ptr<Connection>& connection, int timeout_seconds,
                          Run&& run) {
  StatementWatch watch(connection, timeout_seconds);
  try {
    return std::forward<Run>(run)();
  } catch (const EDatabaseError& e) {
    watch.RaiseIfEnded(e.what());
    throw;
  }
}

// Whether connection's server link answers a ping within kPingSeconds
// (under a watch as a statement's); never raises.
inline constexpr int kPingSeconds = 5;
bool LinkAnswers(const std::shared_ptr<Connection>& connection);

}  // namespace orva::data

#endif  // ORVA_DATA_STATEMENT_WATCH_H_
