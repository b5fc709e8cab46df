// One SQL statement run on the reporting database by the plug-in's Interface
// setting, committed on its own.
#ifndef ORVA_EMIS_PLUGIN_STATEMENT_RUNNER_H_
#define ORVA_EMIS_PLUGIN_STATEMENT_RUNNER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/connection.h"
#include "emis/plugin/db_interface.h"

namespace orva::emis::plugin {

// kFirebird runs the statement in a transaction of its own (rolled back
// when it fails); kADO runs it as it stands. Raises EEMISPluginError "Data
// interface <n> not supported" for other interfaces and when there is no
// connection; the driver's error otherwise.
// wide_values are bound, as wide text, to the statement's :w0, :w1, ...
void RunStatement(const std::shared_ptr<data::Connection>& connection, DBInterface interface,
                  const std::string& statement,
                  const std::vector<std::u16string>& wide_values = {});

// The message for an interface number no statement runs on.
std::string UnsupportedInterfaceText(DBInterface interface);

}  // namespace orva::emis::plugin

#endif  // ORVA_EMIS_PLUGIN_STATEMENT_RUNNER_H_
