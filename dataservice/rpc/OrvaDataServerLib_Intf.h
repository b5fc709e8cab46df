// The interface of the RPC library OrvaDataServerLib: its structs and arrays
// (registered with the wire's class registry so the serializer creates them
// by name), the service interfaces, and the client proxy.
#ifndef ORVA_DATASERVICE_RPC_ORVADATASERVERLIB_INTF_H_
#define ORVA_DATASERVICE_RPC_ORVADATASERVERLIB_INTF_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/variant.h"
#include "wire/ro_types.h"

namespace orva::dataservice::rpc {

inline constexpr char kLibraryName[] = "OrvaDataServerLib";
inline constexpr char kServiceName[] = "OrvaDataservice";
// The port the service listens on when its settings name none.
inline constexpr int32_t kDefaultServicePort = 8000;

// Text array of the data-access pack.
class TDAStringArray : public wire::TROArrayOf<std::string> {
 public:
  TDAStringArray() = default;
  explicit TDAStringArray(std::vector<std::string> v) { items = std::move(v); }
  static const wire::TROClassInfo& StaticClassInfo();
  const wire::TROClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// A SQL Server text pointer: 16 entries, one pointer byte (0-255) each.
class BlobPointerArray : public wire::TROArrayOf<int32_t> {
 public:
  static const wire::TROClassInfo& StaticClassInfo();
  const wire::TROClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  // Raise "Array index out of bounds (%d)." outside 0..Count()-1.
  int32_t At(size_t index) const;
  void Set(size_t index, int32_t value);
  // Raises "Invalid index %d" when index is not below Count().
  void Delete(size_t index);
};

struct orvaQueryFuncs : wire::TROComplexType {
  std::string AuthorityName;
  int32_t AuthorityID = 0;
  int32_t IntDBType = 0;
  wire::TROPtr<TDAStringArray> Definitions;

  static const wire::TROClassInfo& StaticClassInfo();
  const wire::TROClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  // The definitions, created empty on first access.
  TDAStringArray& Defs();
  size_t DefinitionCount() const { return Definitions ? Definitions->Count() : 0; }
};

struct TDADatasetParam : wire::TROComplexType {
  std::string Name;
  Variant Value;
  static const wire::TROClassInfo& StaticClassInfo();
  const wire::TROClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

class TDADatasetParamArray : public wire::TROArrayOf<wire::TROPtr<TDADatasetParam>> {
 public:
  static const wire::TROClassInfo& StaticClassInfo();
  const wire::TROClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

struct TDADatasetRequestInfo : wire::TROComplexType {
  std::string DatasetName;
  bool IncludeSchema = false;
  int32_t MaxRecords = 0;
  wire::TROPtr<TDADatasetParamArray> Params;
  static const wire::TROClassInfo& StaticClassInfo();
  const wire::TROClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

class TDADatasetRequestInfoArray : public wire::TROArrayOf<wire::TROPtr<TDADatasetRequestInfo>> {
 public:
  static const wire::TROClassInfo& StaticClassInfo();
  const wire::TROClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

struct TDALoginInfo : wire::TROComplexType {
  std::string SessionID;
  std::string UserID;
  wire::TROPtr<TDAStringArray> Privileges;
  wire::TROPtr<TDAStringArray> Attributes;
  wire::TROPtr<wire::Binary> Data;
  static const wire::TROClassInfo& StaticClassInfo();
  const wire::TROClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// Registers the structs and arrays above with the wire's class registry; may
// be called more than once.
void RegisterOrvaDataServerLibTypes();

using BinaryPtr = wire::TROPtr<wire::Binary>;
using StringArrayPtr = wire::TROPtr<TDAStringArray>;
using BlobPointerPtr = wire::TROPtr<BlobPointerArray>;

// The nine operations of the data-access pack's remote service.
class IDARemoteService {
 public:
  virtual ~IDARemoteService() = default;
  virtual BinaryPtr GetDatasetSchema(const std::string& aDatasetName) = 0;
  virtual std::string GetDatasetScripts(const std::string& DatasetNames) = 0;
  virtual BinaryPtr GetDatasetData(const std::string& DatasetName, const std::string& Params,
                                   bool IncludeSchema, int32_t MaxRecords) = 0;
  virtual BinaryPtr GetDatasetDataEx(const std::string& DatasetName,
                                     const TDADatasetParamArray* Params,
                                     const std::string& UserFilter, bool IncludeSchema,
                                     int32_t MaxRecords) = 0;
  virtual BinaryPtr UpdateData(const wire::Binary* Delta) = 0;
  virtual int32_t ExecuteSQLCommand(const std::string& SQL) = 0;
  virtual std::string GetSchemaAsXML() = 0;
  virtual BinaryPtr GetMultipleDatasets(
      const TDADatasetRequestInfoArray* DatasetRequestInfoArray) = 0;
  virtual int32_t ExecuteSQLCommandEx(const std::string& CommandName,
                                      const TDADatasetParamArray* Params) = 0;
};

// The 28 operations of OrvaDataservice. Object parameters may be null (the
// request marked them absent).
class IOrvaDataservice : public IDARemoteService {
 public:
  virtual int32_t CheckConnection() = 0;
  virtual std::string GetStoredProcText(const std::string& vDataname,
                                        const std::string& vStoredprocName) = 0;
  virtual BinaryPtr GetDataAndSchema(const std::string& vDataname, const std::string& vSQL,
                                     int32_t vMaxRows) = 0;
  virtual std::u16string GetMSCatalogName(const std::string& vDataName) = 0;
  virtual BinaryPtr GetDataAndSchemaEx(const std::string& vDataname, const std::string& vSQL,
                                       int32_t vMaxRows, const orvaQueryFuncs* vQueryFuncs) = 0;
  virtual int32_t PumpData(const std::string& vSourceDataName, const std::string& vDestDataName,
                           const std::string& vSourceDatasetSQL, const std::string& vDestTableName,
                           const TDAStringArray* vSourceFields, const TDAStringArray* vDestFields,
                           int32_t vLimitRecords) = 0;
  virtual StringArrayPtr GetAvailableDatabases() = 0;
  virtual StringArrayPtr GetTableNames(const std::string& vDataname) = 0;
  virtual StringArrayPtr GetProcedureNames(const std::string& vDataname) = 0;
  virtual StringArrayPtr GetViewNames(const std::string& vDataname) = 0;
  virtual int32_t ExecuteSQL(const std::string& vDataname, const std::string& vSQL) = 0;
  virtual int32_t ExecuteSQLEx(const std::string& vDataname, const std::string& vSQL,
                               const orvaQueryFuncs* vQueryFuncs,
                               const std::string& vInsertStr) = 0;
  virtual int32_t SaveBlobField(const std::string& vDataName, const std::string& vTableName,
                                const std::string& vFieldName1, const std::string& vFieldName2,
                                const std::string& vContent1, const wire::Binary* vContent2) = 0;
  virtual BlobPointerPtr SaveLargeBlobFieldStart(
      const std::string& vDataName, const std::string& vTableName, const std::string& vFieldName1,
      const std::string& vFieldName2, const std::string& vContent1,
      const std::string& vContent2Chunk, int32_t vDataLength) = 0;
  virtual int32_t SaveLargeBlobFieldAddChunk(const std::string& vDataName,
                                             const std::string& vTableName,
                                             const std::string& vFieldName2,
                                             const std::string& vContentChunk, int32_t vOffset,
                                             const BlobPointerArray* vBlobPointer,
                                             int32_t vDataLength) = 0;
  virtual int32_t SaveTextField(const std::string& vDataName, const std::string& vTableName,
                                const std::string& vFieldName1, const std::string& vFieldName2,
                                const std::string& vContent1, const std::string& vContent2) = 0;
  virtual BinaryPtr ReadLargeTextField(const std::string& vDataName, const std::string& vTableName,
                                       const std::string& vContentFieldName,
                                       const std::string& vReferenceFieldName,
                                       const Variant& vReferenceValue, int32_t vStartPos,
                                       int32_t vLength) = 0;
  virtual int32_t GetBlobLength(const std::string& vDataName, const std::string& vTableName,
                                const std::string& vContentFieldName,
                                const std::string& vReferenceFieldName,
                                const Variant& vReferenceValue) = 0;
  virtual bool TableExists(const std::string& vDataname, const std::string& vTablename) = 0;
  virtual bool TestSQL(const std::string& vDataname, const std::string& vSQL) = 0;
  virtual int32_t GetIntegerFromSQL(const std::string& vDataname, const std::string& vSQL) = 0;
  virtual Variant GetValueFromSQL(const std::string& vDataname, const std::string& vSQL) = 0;
  virtual int32_t ExternalDataInit(const std::string& vDataname, const std::string& vAlias,
                                   const std::string& vLogin, const std::string& vPassword,
                                   const std::string& vDataRequest) = 0;
  virtual int32_t ExternalDataStatus(int32_t vID, std::u16string& ErrorMsg) = 0;
  virtual void ExternalDataCancel(int32_t vID) = 0;
  virtual int32_t BespokeDataInit(const std::string& vClassName, const std::string& vAlias,
                                  const std::string& vDataName,
                                  const std::string& vConnectionString,
                                  const std::string& vDataRequest) = 0;
  virtual int32_t BespokeDataStatus(int32_t vID, std::u16string& vErrMsg) = 0;
  virtual void BespokeDataCancel(int32_t vID) = 0;
};

}  // namespace orva::dataservice::rpc

#endif  // ORVA_DATASERVICE_RPC_ORVADATASERVERLIB_INTF_H_
