// A transaction over a scope: begun at construction, committed by Commit,
// rolled back when the scope is left without Commit or Rollback (by an
// exception, or by a Commit that failed).
#ifndef ORVA_DATA_TRANSACTION_GUARD_H_
#define ORVA_DATA_TRANSACTION_GUARD_H_

#include "data/connection.h"

namespace orva::data {

class TransactionGuard {
 public:
  // What the guard does with a transaction already open on the connection.
  enum class OpenTransaction {
    kRefuse,    // begins one anyway, which the driver refuses
    kJoin,      // works inside it and leaves its end to whoever began it
    kTakeOver,  // ends it by Commit, Rollback or the scope's end as its own
  };

  // The connection outlives the guard. The commit and the rollback are
  // watched for timeout_seconds (see Connection::CommitTransaction).
  explicit TransactionGuard(Connection& connection, OpenTransaction open = OpenTransaction::kRefuse,
                            int timeout_seconds = 0)
      : connection_(connection), timeout_seconds_(timeout_seconds) {
    if (open == OpenTransaction::kRefuse || !connection_.InTransaction()) {
      connection_.BeginTransaction();
    } else {
      open_ = open == OpenTransaction::kTakeOver;
    }
  }
  // A failed rollback is logged, not raised: it must not replace the error
  // that is unwinding. The connection is then unsound (see Connection::Sound).
  ~TransactionGuard();
  TransactionGuard(const TransactionGuard&) = delete;
  TransactionGuard& operator=(const TransactionGuard&) = delete;

  // Raises EDatabaseError when the commit fails; the guard then rolls back.
  void Commit() {
    if (!open_) return;
    connection_.CommitTransaction(timeout_seconds_);
    open_ = false;
  }

  // Raises EDatabaseError when the rollback fails; the guard does not retry.
  void Rollback() {
    if (!open_) return;
    open_ = false;
    connection_.RollbackTransaction(timeout_seconds_);
  }

 private:
  Connection& connection_;
  const int timeout_seconds_;
  bool open_ = true;
};

}  // namespace orva::data

#endif  // ORVA_DATA_TRANSACTION_GUARD_H_
