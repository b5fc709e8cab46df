// A transaction over a scope: begun at construction, committed by Commit,
// rolled back when the scope is left without it (by an exception).
#ifndef ORVA_DATA_TRANSACTION_GUARD_H_
#define ORVA_DATA_TRANSACTION_GUARD_H_

#include "data/connection.h"

namespace orva::data {

class TransactionGuard {
 public:
  // Precondition: no transaction is active on connection, which outlives the guard.
  explicit TransactionGuard(Connection& connection) : connection_(connection) {
    connection_.BeginTransaction();
  }
  ~TransactionGuard() {
    if (!open_) return;
    // A failed rollback must not replace the error that is unwinding.
    try {
      connection_.RollbackTransaction();
    } catch (...) {
    }
  }
  TransactionGuard(const TransactionGuard&) = delete;
  TransactionGuard& operator=(const TransactionGuard&) = delete;

  // Raises EDatabaseError when the commit fails; the guard then rolls back.
  void Commit() {
    connection_.CommitTransaction();
    open_ = false;
  }

 private:
  Connection& connection_;
  bool open_ = true;
};

}  // namespace orva::data

#endif  // ORVA_DATA_TRANSACTION_GUARD_H_
