// How the plug-in reaches the reporting database: the data name's
// "Interface" setting. A number of neither kind is kept as read, and refused
// when a statement runs.
#ifndef ORVA_EMIS_PLUGIN_DB_INTERFACE_H_
#define ORVA_EMIS_PLUGIN_DB_INTERFACE_H_

#include <cstdint>

namespace orva::emis::plugin {

enum class DBInterface : int32_t {
  kFirebird = 1,  // each statement in a transaction of its own
  kADO = 2,       // through ODBC, each statement as it stands
};

inline bool Supported(DBInterface interface) {
  return interface == DBInterface::kFirebird || interface == DBInterface::kADO;
}

}  // namespace orva::emis::plugin

#endif  // ORVA_EMIS_PLUGIN_DB_INTERFACE_H_
