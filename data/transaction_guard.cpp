#include "data/transaction_guard.h"

#include "common/uVrLogging.h"
#include "platform/concurrency/handled_exception.h"

namespace orva::data {

TransactionGuard::~TransactionGuard() {
  if (!open_) return;
  try {
    connection_.RollbackTransaction(timeout_seconds_);
  } catch (...) {
    // A destructor must not raise: the failure is logged.
    common::VarnelLog().Error("Rollback failed", platform::HandledExceptionText());
  }
}

}  // namespace orva::data
