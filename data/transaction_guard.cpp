#include "data/transaction_guard.h"

#include <exception>

#include "common/uVrLogging.h"

namespace orva::data {

TransactionGuard::~TransactionGuard() {
  if (!open_) return;
  try {
    connection_.RollbackTransaction();
  } catch (const std::exception& e) {
    common::VarnelLog().Error("Rollback failed", e.what());
  } catch (...) {
    common::VarnelLog().Error("Rollback failed");
  }
}

}  // namespace orva::data
