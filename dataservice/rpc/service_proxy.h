// The client proxy of OrvaDataservice: each operation writes a request
// message, sends it in the envelope over an HTTP client channel, and reads
// "Result" and the out-parameter from the reply. A reply that is an
// exception message is raised as the error it carries.
#ifndef ORVA_DATASERVICE_RPC_SERVICE_PROXY_H_
#define ORVA_DATASERVICE_RPC_SERVICE_PROXY_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/exception.h"
#include "dataservice/rpc/OrvaDataServerLib_Intf.h"
#include "platform/http/http_client_channel.h"
#include "wire/ro_bin_message.h"
#include "wire/uROEncryption.h"

namespace orva::dataservice::rpc {

// A reply that is not a message: the server's bare error text (HTTP status
// and body).
class EROServerReplyError : public platform::Exception {
 public:
  EROServerReplyError(long status, std::string body)
      : Exception("HTTP " + std::to_string(status) + ": " + body),
        status_(status),
        body_(std::move(body)) {}
  long status() const { return status_; }
  const std::string& body() const { return body_; }

 private:
  long status_;
  std::string body_;
};

class TOrvaDataservice_Proxy : public IOrvaDataservice {
 public:
  // Sends a finished request and reads the reply into the same message.
  using Dispatch = std::function<void(wire::TROMessage&)>;

  // url: the dispatcher path, e.g. "http://host:8000/Bin". envelope: as the
  // server's (method, message key, compression).
  TOrvaDataservice_Proxy(std::string url, wire::TROEncryption envelope);
  // A proxy on any message and channel; tests record what it writes and reads.
  TOrvaDataservice_Proxy(std::unique_ptr<wire::TROMessage> message, Dispatch dispatch);
  ~TOrvaDataservice_Proxy() override;
  TOrvaDataservice_Proxy(const TOrvaDataservice_Proxy&) = delete;
  TOrvaDataservice_Proxy& operator=(const TOrvaDataservice_Proxy&) = delete;

  // The message of this proxy: its client ID goes out with every request.
  wire::TROMessage& message() { return *message_; }
  // The HTTP status of the last reply.
  long last_status() const { return last_status_; }

  // A call by operation name: write writes the in-parameters into the
  // request, read reads "Result" and the out-parameters from the reply.
  void CallByName(std::string_view operation, const std::function<void(wire::TROMessage&)>& write,
                  const std::function<void(wire::TROMessage&)>& read);

  // IDARemoteService
  BinaryPtr GetDatasetSchema(const std::string& aDatasetName) override;
  std::string GetDatasetScripts(const std::string& DatasetNames) override;
  BinaryPtr GetDatasetData(const std::string& DatasetName, const std::string& Params,
                           bool IncludeSchema, int32_t MaxRecords) override;
  BinaryPtr GetDatasetDataEx(const std::string& DatasetName, const TDADatasetParamArray* Params,
                             const std::string& UserFilter, bool IncludeSchema,
                             int32_t MaxRecords) override;
  BinaryPtr UpdateData(const wire::Binary* Delta) override;
  int32_t ExecuteSQLCommand(const std::string& SQL) override;
  std::string GetSchemaAsXML() override;
  BinaryPtr GetMultipleDatasets(const TDADatasetRequestInfoArray* DatasetRequestInfoArray) override;
  int32_t ExecuteSQLCommandEx(const std::string& CommandName,
                              const TDADatasetParamArray* Params) override;

  // IOrvaDataservice
  int32_t CheckConnection() override;
  std::string GetStoredProcText(const std::string& vDataname,
                                const std::string& vStoredprocName) override;
  BinaryPtr GetDataAndSchema(const std::string& vDataname, const std::string& vSQL,
                             int32_t vMaxRows) override;
  std::u16string GetMSCatalogName(const std::string& vDataName) override;
  BinaryPtr GetDataAndSchemaEx(const std::string& vDataname, const std::string& vSQL,
                               int32_t vMaxRows, const orvaQueryFuncs* vQueryFuncs) override;
  int32_t PumpData(const std::string& vSourceDataName, const std::string& vDestDataName,
                   const std::string& vSourceDatasetSQL, const std::string& vDestTableName,
                   const TDAStringArray* vSourceFields, const TDAStringArray* vDestFields,
                   int32_t vLimitRecords) override;
  StringArrayPtr GetAvailableDatabases() override;
  StringArrayPtr GetTableNames(const std::string& vDataname) override;
  StringArrayPtr GetProcedureNames(const std::string& vDataname) override;
  StringArrayPtr GetViewNames(const std::string& vDataname) override;
  int32_t ExecuteSQL(const std::string& vDataname, const std::string& vSQL) override;
  int32_t ExecuteSQLEx(const std::string& vDataname, const std::string& vSQL,
                       const orvaQueryFuncs* vQueryFuncs, const std::string& vInsertStr) override;
  int32_t SaveBlobField(const std::string& vDataName, const std::string& vTableName,
                        const std::string& vFieldName1, const std::string& vFieldName2,
                        const std::string& vContent1, const wire::Binary* vContent2) override;
  BlobPointerPtr SaveLargeBlobFieldStart(
      const std::string& vDataName, const std::string& vTableName, const std::string& vFieldName1,
      const std::string& vFieldName2, const std::string& vContent1,
      const std::string& vContent2Chunk, int32_t vDataLength) override;
  int32_t SaveLargeBlobFieldAddChunk(const std::string& vDataName, const std::string& vTableName,
                                     const std::string& vFieldName2,
                                     const std::string& vContentChunk, int32_t vOffset,
                                     const BlobPointerArray* vBlobPointer,
                                     int32_t vDataLength) override;
  int32_t SaveTextField(const std::string& vDataName, const std::string& vTableName,
                        const std::string& vFieldName1, const std::string& vFieldName2,
                        const std::string& vContent1, const std::string& vContent2) override;
  BinaryPtr ReadLargeTextField(const std::string& vDataName, const std::string& vTableName,
                               const std::string& vContentFieldName,
                               const std::string& vReferenceFieldName,
                               const Variant& vReferenceValue, int32_t vStartPos,
                               int32_t vLength) override;
  int32_t GetBlobLength(const std::string& vDataName, const std::string& vTableName,
                        const std::string& vContentFieldName,
                        const std::string& vReferenceFieldName,
                        const Variant& vReferenceValue) override;
  bool TableExists(const std::string& vDataname, const std::string& vTablename) override;
  bool TestSQL(const std::string& vDataname, const std::string& vSQL) override;
  int32_t GetIntegerFromSQL(const std::string& vDataname, const std::string& vSQL) override;
  Variant GetValueFromSQL(const std::string& vDataname, const std::string& vSQL) override;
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

 private:
  class Call;
  // The envelope around the message, an HTTP post, the reply unwrapped.
  void PostOverHttp(wire::TROMessage& message);

  std::unique_ptr<http::HttpClientChannel> channel_;
  wire::TROEncryption envelope_;
  std::unique_ptr<wire::TROMessage> message_;
  Dispatch dispatch_;
  long last_status_ = 0;
};

}  // namespace orva::dataservice::rpc

#endif  // ORVA_DATASERVICE_RPC_SERVICE_PROXY_H_
