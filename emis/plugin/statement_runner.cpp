#include "emis/plugin/statement_runner.h"

#include "common/extraction_states.h"
#include "data/command.h"
#include "data/transaction_guard.h"
#include "emis/plugin/plugin_error.h"

namespace orva::emis::plugin {

std::string UnsupportedInterfaceText(DBInterface interface) {
  return "Data interface " + std::to_string(common::ToInt(interface)) + " not supported";
}

void RunStatement(const std::shared_ptr<data::Connection>& connection, DBInterface interface,
                  const std::string& statement) {
  if (!Supported(interface)) throw EEMISPluginError(UnsupportedInterfaceText(interface));
  if (!connection) throw EEMISPluginError("Not logged in to the reporting database");
  if (interface == DBInterface::kADO) {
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
