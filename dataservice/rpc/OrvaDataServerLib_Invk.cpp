#include "dataservice/rpc/OrvaDataServerLib_Invk.h"

#include <string>

#include "dataservice/rpc/OrvaDataServerLib_Intf.h"
#include "platform/ansi.h"
#include "wire/wire_errors.h"

namespace orva::dataservice::rpc {

namespace {

using wire::Binary;
using wire::IROTransport;
using wire::TROMessage;
using wire::TROPtr;

using InvokeFn = void (*)(IOrvaDataservice&, TROMessage&, IROTransport*);

template <class T>
T Read(TROMessage& m, std::string_view name) {
  T v{};
  m.ReadParam(name, v);
  return v;
}

void Respond(TROMessage& m, IROTransport* t, std::string_view operation) {
  m.InitializeResponseMessage(t, kLibraryName, kServiceName, std::string(operation) + "Response");
}

template <class R>
void Answer(TROMessage& m, IROTransport* t, std::string_view operation, const R& result) {
  Respond(m, t, operation);
  m.WriteParam("Result", result);
  m.FinalizeMessage();
}

// A binary result moves into the reply's body.
void Answer(TROMessage& m, IROTransport* t, std::string_view operation, TROPtr<Binary> result) {
  Respond(m, t, operation);
  m.WriteParamTaking("Result", result);
  m.FinalizeMessage();
}

using S = std::string;
using I = int32_t;

// Invoke_CheckConnection ... in the order of the service description.
const struct {
  const char* name;
  InvokeFn invoke;
} kMethods[] = {
    {"CheckConnection",
     [](IOrvaDataservice& s, TROMessage& m, IROTransport* t) {
       Answer(m, t, "CheckConnection", s.CheckConnection());
     }},
    {"GetStoredProcText",
     [](IOrvaDataservice& s, TROMessage& m, IROTransport* t) {
       S a = Read<S>(m, "vDataname"), b = Read<S>(m, "vStoredprocName");
       Answer(m, t, "GetStoredProcText", s.GetStoredProcText(a, b));
     }},
    {"GetDataAndSchema",
     [](IOrvaDataservice& s, TROMessage& m, IROTransport* t) {
       S a = Read<S>(m, "vDataname"), b = Read<S>(m, "vSQL");
       I c = Read<I>(m, "vMaxRows");
       Answer(m, t, "GetDataAndSchema", s.GetDataAndSchema(a, b, c));
     }},
    {"GetMSCatalogName",
     [](IOrvaDataservice& s, TROMessage& m, IROTransport* t) {
       S a = Read<S>(m, "vDataName");
       Answer(m, t, "GetMSCatalogName", s.GetMSCatalogName(a));
     }},
    {"GetDataAndSchemaEx",
     [](IOrvaDataservice& s, TROMessage& m, IROTransport* t) {
       S a = Read<S>(m, "vDataname"), b = Read<S>(m, "vSQL");
       I c = Read<I>(m, "vMaxRows");
       auto q = Read<TROPtr<orvaQueryFuncs>>(m, "vQueryFuncs");
       Answer(m, t, "GetDataAndSchemaEx", s.GetDataAndSchemaEx(a, b, c, q.get()));
     }},
    {"PumpData",
     [](IOrvaDataservice& s, TROMessage& m, IROTransport* t) {
       S a = Read<S>(m, "vSourceDataName"), b = Read<S>(m, "vDestDataName");
       S c = Read<S>(m, "vSourceDatasetSQL"), d = Read<S>(m, "vDestTableName");
       auto e = Read<StringArrayPtr>(m, "vSourceFields");
       auto f = Read<StringArrayPtr>(m, "vDestFields");
       I g = Read<I>(m, "vLimitRecords");
       Answer(m, t, "PumpData", s.PumpData(a, b, c, d, e.get(), f.get(), g));
     }},
    {"GetAvailableDatabases",
     [](IOrvaDataservice& s, TROMessage& m, IROTransport* t) {
       Answer(m, t, "GetAvailableDatabases", s.GetAvailableDatabases());
     }},
    {"GetTableNames",
     [](IOrvaDataservice& s, TROMessage& m, IROTransport* t) {
       S a = Read<S>(m, "vDataname");
       Answer(m, t, "GetTableNames", s.GetTableNames(a));
     }},
    {"GetProcedureNames",
     [](IOrvaDataservice& s, TROMessage& m, IROTransport* t) {
       S a = Read<S>(m, "vDataname");
       Answer(m, t, "GetProcedureNames", s.GetProcedureNames(a));
     }},
    {"GetViewNames",
     [](IOrvaDataservice& s, TROMessage& m, IROTransport* t) {
       S a = Read<S>(m, "vDataname");
       Answer(m, t, "GetViewNames", s.GetViewNames(a));
     }},
    {"ExecuteSQL",
     [](IOrvaDataservice& s, TROMessage& m, IROTransport* t) {
       S a = Read<S>(m, "vDataname"), b = Read<S>(m, "vSQL");
       Answer(m, t, "ExecuteSQL", s.ExecuteSQL(a, b));
     }},
    {"ExecuteSQLEx",
     [](IOrvaDataservice& s, TROMessage& m, IROTransport* t) {
       S a = Read<S>(m, "vDataname"), b = Read<S>(m, "vSQL");
       auto q = Read<TROPtr<orvaQueryFuncs>>(m, "vQueryFuncs");
       S d = Read<S>(m, "vInsertStr");
       Answer(m, t, "ExecuteSQLEx", s.ExecuteSQLEx(a, b, q.get(), d));
     }},
    {"SaveBlobField",
     [](IOrvaDataservice& s, TROMessage& m, IROTransport* t) {
       S a = Read<S>(m, "vDataName"), b = Read<S>(m, "vTableName");
       S c = Read<S>(m, "vFieldName1"), d = Read<S>(m, "vFieldName2");
       S e = Read<S>(m, "vContent1");
       auto f = Read<BinaryPtr>(m, "vContent2");
       Answer(m, t, "SaveBlobField", s.SaveBlobField(a, b, c, d, e, f.get()));
     }},
    {"SaveLargeBlobFieldStart",
     [](IOrvaDataservice& s, TROMessage& m, IROTransport* t) {
       S a = Read<S>(m, "vDataName"), b = Read<S>(m, "vTableName");
       S c = Read<S>(m, "vFieldName1"), d = Read<S>(m, "vFieldName2");
       S e = Read<S>(m, "vContent1"), f = Read<S>(m, "vContent2Chunk");
       I g = Read<I>(m, "vDataLength");
       Answer(m, t, "SaveLargeBlobFieldStart", s.SaveLargeBlobFieldStart(a, b, c, d, e, f, g));
     }},
    {"SaveLargeBlobFieldAddChunk",
     [](IOrvaDataservice& s, TROMessage& m, IROTransport* t) {
       S a = Read<S>(m, "vDataName"), b = Read<S>(m, "vTableName");
       S c = Read<S>(m, "vFieldName2"), d = Read<S>(m, "vContentChunk");
       I e = Read<I>(m, "vOffset");
       auto f = Read<BlobPointerPtr>(m, "vBlobPointer");
       I g = Read<I>(m, "vDataLength");
       Answer(m, t, "SaveLargeBlobFieldAddChunk",
              s.SaveLargeBlobFieldAddChunk(a, b, c, d, e, f.get(), g));
     }},
    {"SaveTextField",
     [](IOrvaDataservice& s, TROMessage& m, IROTransport* t) {
       S a = Read<S>(m, "vDataName"), b = Read<S>(m, "vTableName");
       S c = Read<S>(m, "vFieldName1"), d = Read<S>(m, "vFieldName2");
       S e = Read<S>(m, "vContent1"), f = Read<S>(m, "vContent2");
       Answer(m, t, "SaveTextField", s.SaveTextField(a, b, c, d, e, f));
     }},
    {"ReadLargeTextField",
     [](IOrvaDataservice& s, TROMessage& m, IROTransport* t) {
       S a = Read<S>(m, "vDataName"), b = Read<S>(m, "vTableName");
       S c = Read<S>(m, "vContentFieldName"), d = Read<S>(m, "vReferenceFieldName");
       Variant e = Read<Variant>(m, "vReferenceValue");
       I f = Read<I>(m, "vStartPos"), g = Read<I>(m, "vLength");
       Answer(m, t, "ReadLargeTextField", s.ReadLargeTextField(a, b, c, d, e, f, g));
     }},
    {"GetBlobLength",
     [](IOrvaDataservice& s, TROMessage& m, IROTransport* t) {
       S a = Read<S>(m, "vDataName"), b = Read<S>(m, "vTableName");
       S c = Read<S>(m, "vContentFieldName"), d = Read<S>(m, "vReferenceFieldName");
       Variant e = Read<Variant>(m, "vReferenceValue");
       Answer(m, t, "GetBlobLength", s.GetBlobLength(a, b, c, d, e));
     }},
    {"TableExists",
     [](IOrvaDataservice& s, TROMessage& m, IROTransport* t) {
       S a = Read<S>(m, "vDataname"), b = Read<S>(m, "vTablename");
       Answer(m, t, "TableExists", s.TableExists(a, b));
     }},
    {"TestSQL",
     [](IOrvaDataservice& s, TROMessage& m, IROTransport* t) {
       S a = Read<S>(m, "vDataname"), b = Read<S>(m, "vSQL");
       Answer(m, t, "TestSQL", s.TestSQL(a, b));
     }},
    {"GetIntegerFromSQL",
     [](IOrvaDataservice& s, TROMessage& m, IROTransport* t) {
       S a = Read<S>(m, "vDataname"), b = Read<S>(m, "vSQL");
       Answer(m, t, "GetIntegerFromSQL", s.GetIntegerFromSQL(a, b));
     }},
    {"GetValueFromSQL",
     [](IOrvaDataservice& s, TROMessage& m, IROTransport* t) {
       S a = Read<S>(m, "vDataname"), b = Read<S>(m, "vSQL");
       Answer(m, t, "GetValueFromSQL", s.GetValueFromSQL(a, b));
     }},
    {"ExternalDataInit",
     [](IOrvaDataservice& s, TROMessage& m, IROTransport* t) {
       S a = Read<S>(m, "vDataname"), b = Read<S>(m, "vAlias");
       S c = Read<S>(m, "vLogin"), d = Read<S>(m, "vPassword");
       S e = Read<S>(m, "vDataRequest");
       Answer(m, t, "ExternalDataInit", s.ExternalDataInit(a, b, c, d, e));
     }},
    {"ExternalDataStatus",
     [](IOrvaDataservice& s, TROMessage& m, IROTransport* t) {
       I id = Read<I>(m, "vID");
       std::u16string msg;
       I r = s.ExternalDataStatus(id, msg);
       Respond(m, t, "ExternalDataStatus");
       m.WriteParam("Result", r);
       m.WriteParam("ErrorMsg", msg);
       m.FinalizeMessage();
     }},
    {"ExternalDataCancel",
     [](IOrvaDataservice& s, TROMessage& m, IROTransport* t) {
       I id = Read<I>(m, "vID");
       s.ExternalDataCancel(id);
       Respond(m, t, "ExternalDataCancel");
       m.FinalizeMessage();
     }},
    {"BespokeDataInit",
     [](IOrvaDataservice& s, TROMessage& m, IROTransport* t) {
       S a = Read<S>(m, "vClassName"), b = Read<S>(m, "vAlias");
       S c = Read<S>(m, "vDataName"), d = Read<S>(m, "vConnectionString");
       S e = Read<S>(m, "vDataRequest");
       Answer(m, t, "BespokeDataInit", s.BespokeDataInit(a, b, c, d, e));
     }},
    {"BespokeDataStatus",
     [](IOrvaDataservice& s, TROMessage& m, IROTransport* t) {
       I id = Read<I>(m, "vID");
       std::u16string msg;
       I r = s.BespokeDataStatus(id, msg);
       Respond(m, t, "BespokeDataStatus");
       m.WriteParam("Result", r);
       m.WriteParam("vErrMsg", msg);
       m.FinalizeMessage();
     }},
    {"BespokeDataCancel",
     [](IOrvaDataservice& s, TROMessage& m, IROTransport* t) {
       I id = Read<I>(m, "vID");
       s.BespokeDataCancel(id);
       Respond(m, t, "BespokeDataCancel");
       m.FinalizeMessage();
     }},
    // Inherited from the data-access pack's remote service.
    {"GetDatasetSchema",
     [](IOrvaDataservice& s, TROMessage& m, IROTransport* t) {
       S a = Read<S>(m, "aDatasetName");
       Answer(m, t, "GetDatasetSchema", s.GetDatasetSchema(a));
     }},
    {"GetDatasetScripts",
     [](IOrvaDataservice& s, TROMessage& m, IROTransport* t) {
       S a = Read<S>(m, "DatasetNames");
       Answer(m, t, "GetDatasetScripts", s.GetDatasetScripts(a));
     }},
    {"GetDatasetData",
     [](IOrvaDataservice& s, TROMessage& m, IROTransport* t) {
       S a = Read<S>(m, "DatasetName"), b = Read<S>(m, "Params");
       bool c = Read<bool>(m, "IncludeSchema");
       I d = Read<I>(m, "MaxRecords");
       Answer(m, t, "GetDatasetData", s.GetDatasetData(a, b, c, d));
     }},
    {"GetDatasetDataEx",
     [](IOrvaDataservice& s, TROMessage& m, IROTransport* t) {
       S a = Read<S>(m, "DatasetName");
       auto b = Read<TROPtr<TDADatasetParamArray>>(m, "Params");
       S c = Read<S>(m, "UserFilter");
       bool d = Read<bool>(m, "IncludeSchema");
       I e = Read<I>(m, "MaxRecords");
       Answer(m, t, "GetDatasetDataEx", s.GetDatasetDataEx(a, b.get(), c, d, e));
     }},
    {"UpdateData",
     [](IOrvaDataservice& s, TROMessage& m, IROTransport* t) {
       auto a = Read<BinaryPtr>(m, "Delta");
       Answer(m, t, "UpdateData", s.UpdateData(a.get()));
     }},
    {"ExecuteSQLCommand",
     [](IOrvaDataservice& s, TROMessage& m, IROTransport* t) {
       S a = Read<S>(m, "SQL");
       Answer(m, t, "ExecuteSQLCommand", s.ExecuteSQLCommand(a));
     }},
    {"GetSchemaAsXML", [](IOrvaDataservice& s, TROMessage& m,
                          IROTransport* t) { Answer(m, t, "GetSchemaAsXML", s.GetSchemaAsXML()); }},
    {"GetMultipleDatasets",
     [](IOrvaDataservice& s, TROMessage& m, IROTransport* t) {
       auto a = Read<TROPtr<TDADatasetRequestInfoArray>>(m, "DatasetRequestInfoArray");
       Answer(m, t, "GetMultipleDatasets", s.GetMultipleDatasets(a.get()));
     }},
    {"ExecuteSQLCommandEx",
     [](IOrvaDataservice& s, TROMessage& m, IROTransport* t) {
       S a = Read<S>(m, "CommandName");
       auto b = Read<TROPtr<TDADatasetParamArray>>(m, "Params");
       Answer(m, t, "ExecuteSQLCommandEx", s.ExecuteSQLCommandEx(a, b.get()));
     }},
};

InvokeFn Find(std::string_view name) {
  for (const auto& m : kMethods) {
    if (platform::SameText(m.name, name)) return m.invoke;
  }
  return nullptr;
}

}  // namespace

bool TOrvaDataservice_Invoker::HasMethod(std::string_view message_name) const {
  return Find(message_name) != nullptr;
}

void TOrvaDataservice_Invoker::Invoke(wire::TRORemoteService& service, TROMessage& message,
                                      IROTransport* transport) const {
  InvokeFn fn = Find(message.MessageName());
  auto* svc = dynamic_cast<IOrvaDataservice*>(&service);
  if (!fn || !svc) {
    throw wire::EWireError("Unknown method " + message.MessageName() + " for interface " +
                           message.InterfaceName());
  }
  fn(*svc, message, transport);
}

}  // namespace orva::dataservice::rpc
