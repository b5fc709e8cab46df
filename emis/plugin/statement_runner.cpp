#include "emis/plugin/statement_runner.h"

#include "data/command.h"
#include "data/transaction_guard.h"
#include "emis/plugin/plugin_error.h"

namespace orva::emis::plugin {

std::string UnsupportedInterfaceText(int32_t interface) {
  return "Data interface " + std::to_string(interface) + " not supported";
}

void RunStatement(const std::shared_ptr<data::Connection>& connection, int32_t interface,
                  const std::string& statement) {
  if (interface != 1 && interface != 2) throw EEMISPluginError(UnsupportedInterfaceText(interface));
  if (!connection) throw EEMISPluginError("Not logged in to the reporting database");
  if (interface == 2) {
    data::Command(connection, statement).Execute();
    return;
  }
  // A transaction left open on the connection is ended with this statement.
  data::TransactionGuard transaction(*connection,
                                     data::TransactionGuard::OpenTransaction::kTakeOver);
  data::Command(connection, statement).Execute();
  transaction.Commit();
}

}  // namespace orva::emis::plugin
