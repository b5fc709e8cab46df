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
#include "platform/cancel_token.h"
#include "wire/rpc_dispatcher.h"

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

// Seconds given to every ADO query and command.
inline constexpr int kAdoCommandTimeout = 900;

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

  // IDARemoteService, answered for a schema that defines nothing.
  rpc::BinaryPtr GetDatasetSchema(const std::string& aDatasetName) override;
  std::string GetDatasetScripts(const std::string& DatasetNames) override;
  rpc::BinaryPtr GetDatasetData(const std::string& DatasetName, const std::string& Params,
                           bool IncludeSchema, int32_t MaxRecords) override;
  rpc::BinaryPtr GetDatasetDataEx(const std::string& DatasetName, const rpc::TDADatasetParamArray* Params,
                             const std::string& UserFilter, bool IncludeSchema,
                             int32_t MaxRecords) override;
  rpc::BinaryPtr UpdateData(const wire::Binary* Delta) override;
  int32_t ExecuteSQLCommand(const std::string& SQL) override;
  std::string GetSchemaAsXML() override;
  rpc::BinaryPtr GetMultipleDatasets(const rpc::TDADatasetRequestInfoArray* DatasetRequestInfoArray) override;
  int32_t ExecuteSQLCommandEx(const std::string& CommandName,
                              const rpc::TDADatasetParamArray* Params) override;

  // SQL, schema and datasets.
  int32_t CheckConnection() override;
  std::string GetStoredProcText(const std::string& vDataname,
                                const std::string& vStoredprocName) override;
  rpc::BinaryPtr GetDataAndSchema(const std::string& vDataname, const std::string& vSQL,
                             int32_t vMaxRows) override;
  std::u16string GetMSCatalogName(const std::string& vDataName) override;
  rpc::BinaryPtr GetDataAndSchemaEx(const std::string& vDataname, const std::string& vSQL,
                               int32_t vMaxRows, const rpc::orvaQueryFuncs* vQueryFuncs) override;
  int32_t PumpData(const std::string& vSourceDataName, const std::string& vDestDataName,
                   const std::string& vSourceDatasetSQL, const std::string& vDestTableName,
                   const rpc::TDAStringArray* vSourceFields, const rpc::TDAStringArray* vDestFields,
                   int32_t vLimitRecords) override;
  rpc::StringArrayPtr GetAvailableDatabases() override;
  rpc::StringArrayPtr GetTableNames(const std::string& vDataname) override;
  rpc::StringArrayPtr GetProcedureNames(const std::string& vDataname) override;
  rpc::StringArrayPtr GetViewNames(const std::string& vDataname) override;
  int32_t ExecuteSQL(const std::string& vDataname, const std::string& vSQL) override;
  int32_t ExecuteSQLEx(const std::string& vDataname, const std::string& vSQL,
                       const rpc::orvaQueryFuncs* vQueryFuncs, const std::string& vInsertStr) override;
  bool TableExists(const std::string& vDataname, const std::string& vTablename) override;
  bool TestSQL(const std::string& vDataname, const std::string& vSQL) override;
  int32_t GetIntegerFromSQL(const std::string& vDataname, const std::string& vSQL) override;
  Variant GetValueFromSQL(const std::string& vDataname, const std::string& vSQL) override;

  // Field input and output.
  int32_t SaveBlobField(const std::string& vDataName, const std::string& vTableName,
                        const std::string& vFieldName1, const std::string& vFieldName2,
                        const std::string& vContent1, const wire::Binary* vContent2) override;
  rpc::BlobPointerPtr SaveLargeBlobFieldStart(
      const std::string& vDataName, const std::string& vTableName, const std::string& vFieldName1,
      const std::string& vFieldName2, const std::string& vContent1,
      const std::string& vContent2Chunk, int32_t vDataLength) override;
  int32_t SaveLargeBlobFieldAddChunk(const std::string& vDataName, const std::string& vTableName,
                                     const std::string& vFieldName2,
                                     const std::string& vContentChunk, int32_t vOffset,
                                     const rpc::BlobPointerArray* vBlobPointer,
                                     int32_t vDataLength) override;
  int32_t SaveTextField(const std::string& vDataName, const std::string& vTableName,
                        const std::string& vFieldName1, const std::string& vFieldName2,
                        const std::string& vContent1, const std::string& vContent2) override;
  rpc::BinaryPtr ReadLargeTextField(const std::string& vDataName, const std::string& vTableName,
                               const std::string& vContentFieldName,
                               const std::string& vReferenceFieldName,
                               const Variant& vReferenceValue, int32_t vStartPos,
                               int32_t vLength) override;
  int32_t GetBlobLength(const std::string& vDataName, const std::string& vTableName,
                        const std::string& vContentFieldName,
                        const std::string& vReferenceFieldName,
                        const Variant& vReferenceValue) override;

  // Extraction requests.
  int32_t ExternalDataInit(const std::string& vDataname, const std::string& vAlias,
                           const std::string& vLogin, const std::string& vPassword,
                           const std::string& vDataRequest) override;
  int32_t ExternalDataStatus(int32_t vID, std::u16string& ErrorMsg) override;
  void ExternalDataCancel(int32_t vID) override;
  int32_t BespokeDataInit(const std::string& vClassName, const std::string& vAlias,
                          const std::string& vDataName, const std::string& vConnectionString,
                          const std::string& vDataRequest) override;
  int32_t BespokeDataStatus(int32_t vID, std::u16string& vErrMsg) override;
  void BespokeDataCancel(int32_t vID) override;

  // "Error" at level 1; never raises.
  void LogError(const std::string& message);
  // Empties the pool when the message holds "CONNECTION FAILURE" (any case).
  void ResetPoolOnFailure(const std::string& message);

 private:
  // Runs body in the error frame of an operation (see LogError and
  // ResetPoolOnFailure) and returns what it returns.
  template <typename Body>
  decltype(auto) Frame(Body&& body);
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
  std::unique_ptr<queryfuncs::TQueryFuncList> BuildQueryFuncs(const rpc::orvaQueryFuncs* funcs,
                                                  const std::shared_ptr<data::Connection>& conn);
  // Rebuilds the columns as persistent ones, the output columns calculated.
  void RebuildColumns(data::Dataset& ds, queryfuncs::TQueryFuncList& funcs);
  rpc::BinaryPtr StreamDataset(data::Dataset& ds, int32_t max_rows);
  // The upsert statement of a key row: update when it exists, else insert.
  std::string UpsertStatement(const std::shared_ptr<data::Connection>& conn,
                              const std::string& table, const std::string& key_field,
                              const std::string& field, const std::string& key_value,
                              bool ado_timeout);
  void SaveToFileCache(const std::string& text, const std::string& file_name);

  // Cancels the statement running on conn when the call is cancelled (its
  // client has gone) while the registration lives; keeps conn out of the
  // pool till then.
  static platform::CancelToken::Registration CancelWithCall(
      const std::shared_ptr<data::Connection>& conn);
  // Gives the default connection back.
  void ReleaseDefault();

  TServerDataModule& module_;
  // For the connections taken for the operation, until Deactivate.
  std::vector<platform::CancelToken::Registration> cancels_;
  platform::CancelToken::Registration default_cancel_;  // for default_connection_
  std::shared_ptr<data::Connection> default_connection_;
  std::string default_name_;  // the data name of default_connection_
};

// Sets the ADO command time-out on an ADO query or command and logs it.
void SetAdoTimeout(data::Dataset& ds);
void SetAdoTimeout(data::Command& cmd);

}  // namespace orva::dataservice

#endif  // ORVA_DATASERVICE_ORVADATASERVICE_IMPL_H_
