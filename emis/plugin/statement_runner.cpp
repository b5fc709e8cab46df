/*
 * Runs one SQL statement on the reporting database: RunStatement checks the interface and the
 * connection, Run binds the wide values and executes, and for kFirebird the call is wrapped in a
 * transaction that is committed afterwards, while kADO runs without one.
 */
#include "emis/plugin/statement_runner.h"

#include "common/extraction_states.h"
#include "data/command.h"
#include "data/transaction_guard.h"
#include "emis/plugin/plugin_error.h"

namespace orva::emis::plugin {

std::string UnsupportedInterfaceText(DBInterface interface) {
  return "Data interface " + std::to_string(common::ToInt(interface)) + " not supported";
}

namespace {

void Run(const std::shared_ptr<data::Connection>& connection, const std::string& statement,
         const std::vector<std::u16string>& wide_values) {
  data::Command command(connection, statement);
  for (size_t i = 0; i < wide_values.size(); ++i) {
    // The i-th value is bound to the parameter named wi, so the statement refers to them as :w0,
    // :w1 in the order of wide_values.
    data::Param& p = command.params().ParamByName("w" + std::to_string(i));
    p.SetDataType(ftWideString);
    p.SetValue(Variant(wide_values[i]));
  }
  command.Execute();
}

}  // namespace

void RunStatement(const std::shared_ptr<data::Connection>& connection, DBInterface interface,
                  const std::string& statement, const std::vector<std::u16string>& wide_values) {
  // The interface is checked before the connection, so an unsupported interface is reported even
  // when there is no connection.
  if (!Supported(interface)) throw EEMISPluginError(UnsupportedInterfaceText(interface));
  if (!connection) throw EEMISPluginError("Not logged in to the reporting database");
  if (interface == DBInterface::kADO) {
    Run(connection, statement, wide_values);
    return;
  }
  // A transaction left open on the connection is ended with this statement.
  data::TransactionGuard transaction(*connection,
                                     data::TransactionGuard::OpenTransaction::kTakeOver);
  Run(connection, statement, wide_values);
  transaction.Commit();
}

}  // namespace orva::emis::plugin
