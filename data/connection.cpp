/*
 * Commits and rollbacks run under the statement watch when a shared_ptr holds the connection. A
 * throwing step leaves the session in doubt, and a lost link is re-raised under the data name.
 */
#include "data/connection.h"

#include "data/statement_watch.h"

namespace orva::data {

void Connection::CommitTransaction(int timeout_seconds) {
  Watched(&Connection::DriverCommit, timeout_seconds, true);
}

void Connection::RollbackTransaction(int timeout_seconds) {
  Watched(&Connection::DriverRollback, timeout_seconds, false);
}

void Connection::RaiseLinkLost(const EDatabaseError& e) {
  MarkBroken();
  const std::string quoted = "\"" + data_name_ + "\"";
  // A connection without a data name, or an error that already quotes it, is rethrown unchanged,
  // so the name is never added twice.
  if (data_name_.empty() || std::string_view(e.what()).find(quoted) != std::string_view::npos) {
    throw e;
  }
  throw EDatabaseError("The connection to the server of " + quoted + " was lost: " + e.what(),
                       e.sqlstate(), true);
}

// Without an owning shared_ptr there is nothing for the watch to hold, so the step runs unwatched.
void Connection::Watched(void (Connection::*step)(), int timeout_seconds, bool commit) {
  std::shared_ptr<Connection> self = weak_from_this().lock();
  if (!self) {
    Doubting(step);
    return;
  }
  RunWatched(self, timeout_seconds, commit ? RoundTrip::kCommit : RoundTrip::kRollback,
             [&] { Doubting(step); });
}

}  // namespace orva::data
