#include "dataservice/rpc/service_proxy.h"

namespace orva::dataservice::rpc {

using wire::MemoryStream;

// One request: started in the constructor, its body released in the destructor.
class TOrvaDataservice_Proxy::Call {
 public:
  Call(TOrvaDataservice_Proxy& proxy, std::string_view operation) : p_(proxy) {
    p_.message_->InitializeRequestMessage(nullptr, kLibraryName, kServiceName, operation);
  }
  ~Call() { p_.message_->ReleaseBody(); }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  template <class T>
  Call& In(std::string_view name, const T& value) {
    p_.message_->WriteParam(name, value);
    return *this;
  }
  // An object the caller keeps; null writes "no object".
  template <class T>
  Call& Obj(std::string_view name, const T* obj) {
    wire::TROObjectSlot slot(const_cast<T*>(obj));
    struct Unown {
      wire::TROObjectSlot& s;
      ~Unown() { (void)s.release(); }
    } unown{slot};
    p_.message_->WriteParameter(name, T::StaticClassInfo().type_info(), 0, &slot);
    return *this;
  }

  Call& Send() {
    p_.message_->FinalizeMessage();
    p_.dispatch_(*p_.message_);
    return *this;
  }

  template <class T>
  T Out(std::string_view name) {
    T v{};
    p_.message_->ReadParam(name, v);
    return v;
  }
  template <class T>
  T Result() {
    return Out<T>("Result");
  }

 private:
  TOrvaDataservice_Proxy& p_;
};

TOrvaDataservice_Proxy::TOrvaDataservice_Proxy(std::string url, wire::TROEncryption envelope)
    : channel_(std::make_unique<http::HttpClientChannel>(std::move(url))),
      envelope_(std::move(envelope)),
      message_(std::make_unique<wire::TROBinMessage>()),
      dispatch_([this](wire::TROMessage& m) { PostOverHttp(m); }) {
  RegisterOrvaDataServerLibTypes();
}

TOrvaDataservice_Proxy::TOrvaDataservice_Proxy(std::unique_ptr<wire::TROMessage> message,
                                               Dispatch dispatch)
    : message_(std::move(message)), dispatch_(std::move(dispatch)) {
  RegisterOrvaDataServerLibTypes();
}

void TOrvaDataservice_Proxy::PostOverHttp(wire::TROMessage& message) {
  MemoryStream raw;
  message.WriteToStream(raw);
  MemoryStream wrapped;
  if (envelope_.EncryptionMethod != wire::tetNone) {
    envelope_.Encrypt(raw, wrapped);
  } else {
    wrapped.CopyRestFrom(raw);
  }
  http::HttpReply reply = channel_->Post(wrapped.data());
  last_status_ = reply.status;
  MemoryStream in(std::move(reply.body));
  auto plain = std::make_unique<MemoryStream>();
  envelope_.Decrypt(in, *plain);
  plain->Rewind();
  if (plain->View().substr(0, 5) != "RO107") {
    throw EROServerReplyError(reply.status, std::string(plain->View()));
  }
  message.ReadFromOwnedStream(std::move(plain));  // raises the server's error
}

TOrvaDataservice_Proxy::~TOrvaDataservice_Proxy() = default;

void TOrvaDataservice_Proxy::CallByName(std::string_view operation,
                                        const std::function<void(wire::TROMessage&)>& write,
                                        const std::function<void(wire::TROMessage&)>& read) {
  Call c(*this, operation);
  write(*message_);
  c.Send();
  read(*message_);
}

using S = std::string;

BinaryPtr TOrvaDataservice_Proxy::GetDatasetSchema(const S& aDatasetName) {
  Call c(*this, "GetDatasetSchema");
  return c.In("aDatasetName", aDatasetName).Send().Result<BinaryPtr>();
}

S TOrvaDataservice_Proxy::GetDatasetScripts(const S& DatasetNames) {
  Call c(*this, "GetDatasetScripts");
  return c.In("DatasetNames", DatasetNames).Send().Result<S>();
}

BinaryPtr TOrvaDataservice_Proxy::GetDatasetData(const S& DatasetName, const S& Params,
                                                 bool IncludeSchema, int32_t MaxRecords) {
  Call c(*this, "GetDatasetData");
  c.In("DatasetName", DatasetName).In("Params", Params).In("IncludeSchema", IncludeSchema);
  return c.In("MaxRecords", MaxRecords).Send().Result<BinaryPtr>();
}

BinaryPtr TOrvaDataservice_Proxy::GetDatasetDataEx(const S& DatasetName,
                                                   const TDADatasetParamArray* Params,
                                                   const S& UserFilter, bool IncludeSchema,
                                                   int32_t MaxRecords) {
  Call c(*this, "GetDatasetDataEx");
  c.In("DatasetName", DatasetName).Obj("Params", Params).In("UserFilter", UserFilter);
  c.In("IncludeSchema", IncludeSchema).In("MaxRecords", MaxRecords);
  return c.Send().Result<BinaryPtr>();
}

BinaryPtr TOrvaDataservice_Proxy::UpdateData(const wire::Binary* Delta) {
  Call c(*this, "UpdateData");
  return c.Obj("Delta", Delta).Send().Result<BinaryPtr>();
}

int32_t TOrvaDataservice_Proxy::ExecuteSQLCommand(const S& SQL) {
  Call c(*this, "ExecuteSQLCommand");
  return c.In("SQL", SQL).Send().Result<int32_t>();
}

S TOrvaDataservice_Proxy::GetSchemaAsXML() {
  Call c(*this, "GetSchemaAsXML");
  return c.Send().Result<S>();
}

BinaryPtr TOrvaDataservice_Proxy::GetMultipleDatasets(
    const TDADatasetRequestInfoArray* DatasetRequestInfoArray) {
  Call c(*this, "GetMultipleDatasets");
  return c.Obj("DatasetRequestInfoArray", DatasetRequestInfoArray).Send().Result<BinaryPtr>();
}

int32_t TOrvaDataservice_Proxy::ExecuteSQLCommandEx(const S& CommandName,
                                                    const TDADatasetParamArray* Params) {
  Call c(*this, "ExecuteSQLCommandEx");
  return c.In("CommandName", CommandName).Obj("Params", Params).Send().Result<int32_t>();
}

int32_t TOrvaDataservice_Proxy::CheckConnection() {
  Call c(*this, "CheckConnection");
  return c.Send().Result<int32_t>();
}

S TOrvaDataservice_Proxy::GetStoredProcText(const S& vDataname, const S& vStoredprocName) {
  Call c(*this, "GetStoredProcText");
  return c.In("vDataname", vDataname).In("vStoredprocName", vStoredprocName).Send().Result<S>();
}

BinaryPtr TOrvaDataservice_Proxy::GetDataAndSchema(const S& vDataname, const S& vSQL,
                                                   int32_t vMaxRows) {
  Call c(*this, "GetDataAndSchema");
  c.In("vDataname", vDataname).In("vSQL", vSQL).In("vMaxRows", vMaxRows);
  return c.Send().Result<BinaryPtr>();
}

std::u16string TOrvaDataservice_Proxy::GetMSCatalogName(const S& vDataName) {
  Call c(*this, "GetMSCatalogName");
  return c.In("vDataName", vDataName).Send().Result<std::u16string>();
}

BinaryPtr TOrvaDataservice_Proxy::GetDataAndSchemaEx(const S& vDataname, const S& vSQL,
                                                     int32_t vMaxRows,
                                                     const orvaQueryFuncs* vQueryFuncs) {
  Call c(*this, "GetDataAndSchemaEx");
  c.In("vDataname", vDataname).In("vSQL", vSQL).In("vMaxRows", vMaxRows);
  return c.Obj("vQueryFuncs", vQueryFuncs).Send().Result<BinaryPtr>();
}

int32_t TOrvaDataservice_Proxy::PumpData(const S& vSourceDataName, const S& vDestDataName,
                                         const S& vSourceDatasetSQL, const S& vDestTableName,
                                         const TDAStringArray* vSourceFields,
                                         const TDAStringArray* vDestFields, int32_t vLimitRecords) {
  Call c(*this, "PumpData");
  c.In("vSourceDataName", vSourceDataName).In("vDestDataName", vDestDataName);
  c.In("vSourceDatasetSQL", vSourceDatasetSQL).In("vDestTableName", vDestTableName);
  c.Obj("vSourceFields", vSourceFields).Obj("vDestFields", vDestFields);
  return c.In("vLimitRecords", vLimitRecords).Send().Result<int32_t>();
}

StringArrayPtr TOrvaDataservice_Proxy::GetAvailableDatabases() {
  Call c(*this, "GetAvailableDatabases");
  return c.Send().Result<StringArrayPtr>();
}

StringArrayPtr TOrvaDataservice_Proxy::GetTableNames(const S& vDataname) {
  Call c(*this, "GetTableNames");
  return c.In("vDataname", vDataname).Send().Result<StringArrayPtr>();
}

StringArrayPtr TOrvaDataservice_Proxy::GetProcedureNames(const S& vDataname) {
  Call c(*this, "GetProcedureNames");
  return c.In("vDataname", vDataname).Send().Result<StringArrayPtr>();
}

StringArrayPtr TOrvaDataservice_Proxy::GetViewNames(const S& vDataname) {
  Call c(*this, "GetViewNames");
  return c.In("vDataname", vDataname).Send().Result<StringArrayPtr>();
}

int32_t TOrvaDataservice_Proxy::ExecuteSQL(const S& vDataname, const S& vSQL) {
  Call c(*this, "ExecuteSQL");
  return c.In("vDataname", vDataname).In("vSQL", vSQL).Send().Result<int32_t>();
}

int32_t TOrvaDataservice_Proxy::ExecuteSQLEx(const S& vDataname, const S& vSQL,
                                             const orvaQueryFuncs* vQueryFuncs,
                                             const S& vInsertStr) {
  Call c(*this, "ExecuteSQLEx");
  c.In("vDataname", vDataname).In("vSQL", vSQL).Obj("vQueryFuncs", vQueryFuncs);
  return c.In("vInsertStr", vInsertStr).Send().Result<int32_t>();
}

int32_t TOrvaDataservice_Proxy::SaveBlobField(const S& vDataName, const S& vTableName,
                                              const S& vFieldName1, const S& vFieldName2,
                                              const S& vContent1, const wire::Binary* vContent2) {
  Call c(*this, "SaveBlobField");
  c.In("vDataName", vDataName).In("vTableName", vTableName).In("vFieldName1", vFieldName1);
  c.In("vFieldName2", vFieldName2).In("vContent1", vContent1).Obj("vContent2", vContent2);
  return c.Send().Result<int32_t>();
}

BlobPointerPtr TOrvaDataservice_Proxy::SaveLargeBlobFieldStart(
    const S& vDataName, const S& vTableName, const S& vFieldName1, const S& vFieldName2,
    const S& vContent1, const S& vContent2Chunk, int32_t vDataLength) {
  Call c(*this, "SaveLargeBlobFieldStart");
  c.In("vDataName", vDataName).In("vTableName", vTableName).In("vFieldName1", vFieldName1);
  c.In("vFieldName2", vFieldName2).In("vContent1", vContent1);
  c.In("vContent2Chunk", vContent2Chunk).In("vDataLength", vDataLength);
  return c.Send().Result<BlobPointerPtr>();
}

int32_t TOrvaDataservice_Proxy::SaveLargeBlobFieldAddChunk(const S& vDataName, const S& vTableName,
                                                           const S& vFieldName2,
                                                           const S& vContentChunk, int32_t vOffset,
                                                           const BlobPointerArray* vBlobPointer,
                                                           int32_t vDataLength) {
  Call c(*this, "SaveLargeBlobFieldAddChunk");
  c.In("vDataName", vDataName).In("vTableName", vTableName).In("vFieldName2", vFieldName2);
  c.In("vContentChunk", vContentChunk).In("vOffset", vOffset);
  c.Obj("vBlobPointer", vBlobPointer).In("vDataLength", vDataLength);
  return c.Send().Result<int32_t>();
}

int32_t TOrvaDataservice_Proxy::SaveTextField(const S& vDataName, const S& vTableName,
                                              const S& vFieldName1, const S& vFieldName2,
                                              const S& vContent1, const S& vContent2) {
  Call c(*this, "SaveTextField");
  c.In("vDataName", vDataName).In("vTableName", vTableName).In("vFieldName1", vFieldName1);
  c.In("vFieldName2", vFieldName2).In("vContent1", vContent1).In("vContent2", vContent2);
  return c.Send().Result<int32_t>();
}

BinaryPtr TOrvaDataservice_Proxy::ReadLargeTextField(const S& vDataName, const S& vTableName,
                                                     const S& vContentFieldName,
                                                     const S& vReferenceFieldName,
                                                     const Variant& vReferenceValue,
                                                     int32_t vStartPos, int32_t vLength) {
  Call c(*this, "ReadLargeTextField");
  c.In("vDataName", vDataName).In("vTableName", vTableName);
  c.In("vContentFieldName", vContentFieldName).In("vReferenceFieldName", vReferenceFieldName);
  c.In("vReferenceValue", vReferenceValue).In("vStartPos", vStartPos).In("vLength", vLength);
  return c.Send().Result<BinaryPtr>();
}

int32_t TOrvaDataservice_Proxy::GetBlobLength(const S& vDataName, const S& vTableName,
                                              const S& vContentFieldName,
                                              const S& vReferenceFieldName,
                                              const Variant& vReferenceValue) {
  Call c(*this, "GetBlobLength");
  c.In("vDataName", vDataName).In("vTableName", vTableName);
  c.In("vContentFieldName", vContentFieldName).In("vReferenceFieldName", vReferenceFieldName);
  return c.In("vReferenceValue", vReferenceValue).Send().Result<int32_t>();
}

bool TOrvaDataservice_Proxy::TableExists(const S& vDataname, const S& vTablename) {
  Call c(*this, "TableExists");
  return c.In("vDataname", vDataname).In("vTablename", vTablename).Send().Result<bool>();
}

bool TOrvaDataservice_Proxy::TestSQL(const S& vDataname, const S& vSQL) {
  Call c(*this, "TestSQL");
  return c.In("vDataname", vDataname).In("vSQL", vSQL).Send().Result<bool>();
}

int32_t TOrvaDataservice_Proxy::GetIntegerFromSQL(const S& vDataname, const S& vSQL) {
  Call c(*this, "GetIntegerFromSQL");
  return c.In("vDataname", vDataname).In("vSQL", vSQL).Send().Result<int32_t>();
}

Variant TOrvaDataservice_Proxy::GetValueFromSQL(const S& vDataname, const S& vSQL) {
  Call c(*this, "GetValueFromSQL");
  return c.In("vDataname", vDataname).In("vSQL", vSQL).Send().Result<Variant>();
}

int32_t TOrvaDataservice_Proxy::ExternalDataInit(const S& vDataname, const S& vAlias,
                                                 const S& vLogin, const S& vPassword,
                                                 const S& vDataRequest) {
  Call c(*this, "ExternalDataInit");
  c.In("vDataname", vDataname).In("vAlias", vAlias).In("vLogin", vLogin);
  c.In("vPassword", vPassword).In("vDataRequest", vDataRequest);
  return c.Send().Result<int32_t>();
}

int32_t TOrvaDataservice_Proxy::ExternalDataStatus(int32_t vID, std::u16string& ErrorMsg) {
  Call c(*this, "ExternalDataStatus");
  c.In("vID", vID).Send();
  int32_t r = c.Result<int32_t>();
  ErrorMsg = c.Out<std::u16string>("ErrorMsg");
  return r;
}

void TOrvaDataservice_Proxy::ExternalDataCancel(int32_t vID) {
  Call c(*this, "ExternalDataCancel");
  c.In("vID", vID).Send();
}

int32_t TOrvaDataservice_Proxy::BespokeDataInit(const S& vClassName, const S& vAlias,
                                                const S& vDataName, const S& vConnectionString,
                                                const S& vDataRequest) {
  Call c(*this, "BespokeDataInit");
  c.In("vClassName", vClassName).In("vAlias", vAlias).In("vDataName", vDataName);
  c.In("vConnectionString", vConnectionString).In("vDataRequest", vDataRequest);
  return c.Send().Result<int32_t>();
}

int32_t TOrvaDataservice_Proxy::BespokeDataStatus(int32_t vID, std::u16string& vErrMsg) {
  Call c(*this, "BespokeDataStatus");
  c.In("vID", vID).Send();
  int32_t r = c.Result<int32_t>();
  vErrMsg = c.Out<std::u16string>("vErrMsg");
  return r;
}

void TOrvaDataservice_Proxy::BespokeDataCancel(int32_t vID) {
  Call c(*this, "BespokeDataCancel");
  c.In("vID", vID).Send();
}

}  // namespace orva::dataservice::rpc
