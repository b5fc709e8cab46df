// The RPC service OrvaDataservice: one object per request, running SQL,
// schema lists, dataset streams and field input and output against pooled
// connections of the server data module, and forwarding extraction requests
// to its request lists.
#ifndef ORVA_DATASERVICE_ORVADATASERVICE_IMPL_H_
#define ORVA_DATASERVICE_ORVADATASERVICE_IMPL_H_

#include <memory>
#include <string>
#include <vector>

#include "dataservice/rpc/OrvaDataServerLib_Intf.h"
#include "wire/ro_class_factory.h"

namespace orva::data {
class Connection;
class Dataset;
class Command;
}  // namespace orva::data

namespace orva::dataservice::queryfuncs {
class TQueryFuncList;
}  // namespace orva::dataservice::queryfuncs

namespace orva::dataservice {

class TServerDataModule;

class TOrvaDataservice : public wire::TRORemoteService, public rpc::IOrvaDataservice {
 public:
  explicit TOrvaDataservice(TServerDataModule& module);
  ~TOrvaDataservice() override;
  TOrvaDataservice(const TOrvaDataservice&) = delete;
  TOrvaDataservice& operator=(const TOrvaDataservice&) = delete;

  // Takes the default connection (which must be an ADO one) and sets its
  // command time-out; Deactivate gives it back. An operation on the default
  // data name works on this connection; any other operation gives it back
  // before it takes its own, so no request waits for a connection while
  // holding one it does not use.
  void Activate() override;
  void Deactivate() override;

  // Every operation of the interface (dataservice/rpc/operations.h): SQL,
  // schema and datasets, field input and output, extraction requests. Those
  // of the data-access pack's remote service answer for a schema that
  // defines nothing.
  ORVA_RPC_OPERATIONS(ORVA_RPC_DECLARE_OVERRIDE)

  // "Error" at level 1; never raises.
  void LogError(const std::string& message);
  // Empties the pool when the message holds "CONNECTION FAILURE" (any case)
  // or the failure was a lost server link (link_lost: the driver's state
  // says so, SQLSTATE class 08 or a server shut down under the session).
  void ResetPoolOnFailure(const std::string& message, bool link_lost = false);

 private:
  // Runs body in the error frame of an operation (see LogError and
  // ResetPoolOnFailure) and returns what it returns.
  template <typename Body>
  decltype(auto) Frame(Body&& body);
  // Runs take (taking connections); a database that cannot be opened is
  // logged, and the frame does not log it again.
  template <typename Take>
  decltype(auto) LoggingOpenFailure(Take&& take);
  // The connection of a data name for the operation (see Activate).
  std::shared_ptr<data::Connection> TakeConnection(const std::string& data_name);
  // One connection per name, taken together (see Activate).
  std::vector<std::shared_ptr<data::Connection>> TakeConnections(
      const std::vector<std::string>& data_names);
  // A schema list of the connection (its table or view names). A failure
  // after the connection is taken is logged and checked for a lost
  // connection; the list then holds what was gathered.
  rpc::StringArrayPtr SchemaNames(const std::string& data_name,
                                  std::vector<std::string> (data::Connection::*list)());
  // The list for the request's definitions, lookups attached; null when none.
  std::unique_ptr<queryfuncs::TQueryFuncList> BuildQueryFuncs(
      const rpc::orvaQueryFuncs* funcs, const std::shared_ptr<data::Connection>& conn);
  // Rebuilds the columns as persistent ones, the output columns calculated.
  void RebuildColumns(data::Dataset& ds, queryfuncs::TQueryFuncList& funcs);
  rpc::BinaryPtr StreamDataset(data::Dataset& ds, int32_t max_rows);
  // The upsert statement of a key row: update when it exists, else insert.
  std::string UpsertStatement(const std::shared_ptr<data::Connection>& conn,
                              const std::string& table, const std::string& key_field,
                              const std::string& field, const std::string& key_value,
                              bool ado_timeout);
  void SaveToFileCache(const std::string& text, const std::string& file_name);

  // Gives the default connection back.
  void ReleaseDefault();
  // Seconds given to every ADO query and command: [Server] CommandTimeoutSeconds.
  int CommandTimeout() const;
  // Inside a handler: whether the error in flight is a lost server link.
  static bool LinkLost();

  TServerDataModule& module_;
  std::shared_ptr<data::Connection> default_connection_;
  std::string default_name_;         // the data name of default_connection_
  std::string logged_open_failure_;  // by LoggingOpenFailure
};

// Sets the ADO command time-out on an ADO query or command and logs it.
void SetAdoTimeout(data::Dataset& ds, int seconds);
void SetAdoTimeout(data::Command& cmd, int seconds);

}  // namespace orva::dataservice

#endif  // ORVA_DATASERVICE_ORVADATASERVICE_IMPL_H_
