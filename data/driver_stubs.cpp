/*
 * Defines the three driver entry points from drivers.h so that each throws EDatabaseError naming
 * its driver as unavailable, and none ever returns a connection.
 */
#include "data/data_error.h"
#include "data/drivers.h"

namespace orva::data {

// Both parameters are left unnamed because the body throws without reading the connection string
// or spec.
std::unique_ptr<Connection> OpenOdbcConnection(std::string, ConnectionSpec) {
  throw EDatabaseError("The ADO driver is not available yet");
}
std::unique_ptr<Connection> OpenFirebirdConnection(std::string, ConnectionSpec) {
  throw EDatabaseError("The IBX driver is not available yet");
}
std::unique_ptr<Connection> OpenSqliteConnection(std::string, ConnectionSpec) {
  throw EDatabaseError("The DBX driver is not available yet");
}

}  // namespace orva::data
