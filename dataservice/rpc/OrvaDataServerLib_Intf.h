// The interface of the RPC library OrvaDataServerLib: its structs and arrays
// (registered with the wire's class registry so the serializer creates them
// by name), the data types of the operations, and the service interfaces and
// operation descriptors expanded from the table in operations.h.
#ifndef ORVA_DATASERVICE_RPC_ORVADATASERVERLIB_INTF_H_
#define ORVA_DATASERVICE_RPC_ORVADATASERVERLIB_INTF_H_

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "dataservice/rpc/operations.h"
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

// The data types that operations take and return (see operations.h). Value:
// what a call reads from a message and returns; Arg: how an operation takes
// an in-parameter.
namespace datatype {

template <class V, class A = const V&>
struct Plain {
  using Value = V;
  using Arg = A;
};
// An object parameter: owned when read, lent (and possibly null) when passed.
template <class T>
struct Object {
  using Value = wire::TROPtr<T>;
  using Arg = const T*;
};

struct String : Plain<std::string> {};
struct Widestring : Plain<std::u16string> {};
struct Integer : Plain<int32_t, int32_t> {};
struct Boolean : Plain<bool, bool> {};
struct Variant : Plain<orva::Variant> {};
struct Binary : Object<wire::Binary> {};
struct TDAStringArray : Object<rpc::TDAStringArray> {};
struct BlobPointerArray : Object<rpc::BlobPointerArray> {};
struct orvaQueryFuncs : Object<rpc::orvaQueryFuncs> {};
struct TDADatasetParamArray : Object<rpc::TDADatasetParamArray> {};
struct TDADatasetRequestInfoArray : Object<rpc::TDADatasetRequestInfoArray> {};
// The result of an operation that answers none.
struct NoResult {
  using Value = void;
};

}  // namespace datatype

#define ORVA_RPC_DECLARE_PURE(Name, Result, Uid, Doc, ...) \
  virtual ORVA_RPC_SIGNATURE(Name, Result, __VA_ARGS__) = 0;

// The nine operations of the data-access pack's remote service.
class IDARemoteService {
 public:
  virtual ~IDARemoteService() = default;
  ORVA_RPC_DAREMOTESERVICE_OPERATIONS(ORVA_RPC_DECLARE_PURE)
};

// The 28 operations of OrvaDataservice. Object parameters may be null (the
// request marked them absent).
class IOrvaDataservice : public IDARemoteService {
 public:
  ORVA_RPC_ORVADATASERVICE_OPERATIONS(ORVA_RPC_DECLARE_PURE)
};

#undef ORVA_RPC_DECLARE_PURE

// One parameter of an operation: its data type and direction as types, its
// name, data type name and documentation as text.
enum class Direction { kIn, kOut };

template <class Type, Direction D>
struct Param {
  static constexpr Direction kDirection = D;
  const char* name;
  const char* data_type;
  const char* doc;
};

// One descriptor per operation, op::<Name>: its name, UID, documentation,
// result type, parameters in wire order, and the member of IOrvaDataservice
// that answers it. The invoker, the proxy and the library description are
// written over these.
namespace op {

#define ORVA_RPC_PARAM(Dir, Type, name, ...)                                     \
  ::orva::dataservice::rpc::Param<ORVA_RPC_TYPE(Type),                           \
                                  ::orva::dataservice::rpc::Direction::k##Dir> { \
#name, #Type, "" __VA_ARGS__                                                 \
  }
#define ORVA_RPC_DESCRIBE(Name, Result_, Uid, Doc, ...)                             \
  struct Name {                                                                     \
    static constexpr char kName[] = #Name;                                          \
    static constexpr char kUid[] = Uid;                                             \
    static constexpr char kDoc[] = Doc;                                             \
    static constexpr char kResultType[] = #Result_;                                 \
    using Result = ORVA_RPC_TYPE(Result_);                                          \
    static constexpr std::tuple kParams{ORVA_RPC_MAP(ORVA_RPC_PARAM, __VA_ARGS__)}; \
    static constexpr auto kMember = &IOrvaDataservice::Name;                        \
  };

ORVA_RPC_OPERATIONS(ORVA_RPC_DESCRIBE)

#undef ORVA_RPC_DESCRIBE
#undef ORVA_RPC_PARAM

}  // namespace op

}  // namespace orva::dataservice::rpc

#endif  // ORVA_DATASERVICE_RPC_ORVADATASERVERLIB_INTF_H_
