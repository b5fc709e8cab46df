// The interface of the RPC library OrvaDataServerLib: its structs and arrays
// (registered with the wire's class registry so the serializer creates them
// by name), the data types of the operations, and the service interfaces and
// operation descriptors, all expanded from the lists in operations.h and
// structs_and_arrays.h.
#ifndef ORVA_DATASERVICE_RPC_ORVADATASERVERLIB_INTF_H_
#define ORVA_DATASERVICE_RPC_ORVADATASERVERLIB_INTF_H_

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "dataservice/rpc/operations.h"
#include "dataservice/rpc/structs_and_arrays.h"
#include "platform/vocabulary/variant.h"
#include "wire/ro_types.h"

namespace orva::dataservice::rpc {

inline constexpr char kLibraryName[] = "OrvaDataServerLib";
inline constexpr char kServiceName[] = "OrvaDataservice";
// The port the service listens on when its settings name none.
inline constexpr int32_t kDefaultServicePort = 8000;

// The structs and arrays of structs_and_arrays.h.
#define ORVA_RPC_DECLARE_CLASS(Name, ...) struct Name;
ORVA_RPC_STRUCTS(ORVA_RPC_DECLARE_CLASS)
ORVA_RPC_ARRAYS(ORVA_RPC_DECLARE_CLASS)
#undef ORVA_RPC_DECLARE_CLASS

// Registers the structs and arrays with the wire's class registry; may be
// called more than once.
void RegisterOrvaDataServerLibTypes();

// The data types that operations take and return and structs and arrays
// hold (see operations.h). Value: what a call reads from a message and
// returns, and what a struct or an array holds; Arg: how an operation takes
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
#define ORVA_RPC_OBJECT_TYPE(Name, ...) \
  struct Name : Object<rpc::Name> {};
ORVA_RPC_STRUCTS(ORVA_RPC_OBJECT_TYPE)
ORVA_RPC_ARRAYS(ORVA_RPC_OBJECT_TYPE)
#undef ORVA_RPC_OBJECT_TYPE
// The result of an operation that answers none.
struct NoResult {
  using Value = void;
};

}  // namespace datatype

// What a struct or an array offers beside its elements; nothing unless
// given here.
template <class T>
struct Extras {};

// A SQL Server text pointer: 16 entries, one pointer byte (0-255) each.
template <>
struct Extras<BlobPointerArray> {
  // Raise "Array index out of bounds (%d)." outside 0..Count()-1.
  int32_t At(size_t index) const;
  void Set(size_t index, int32_t value);
  // Raises "Invalid index %d" when index is not below Count().
  void Delete(size_t index);
};

template <>
struct Extras<orvaQueryFuncs> {
  // The definitions, created empty on first access.
  TDAStringArray& Defs();
  size_t DefinitionCount() const;
};

// The classes, each registered under its name so that the serializer
// creates it by name. A struct's elements are its members, in declaration
// order; an array's are its items.
#define ORVA_RPC_MEMBER(Type, name, ...) datatype::Type::Value name{};
#define ORVA_RPC_DEFINE_STRUCT(Name, Uid, Doc, ...)                                    \
  struct Name : wire::TROComplexType, Extras<Name> {                                   \
    ORVA_RPC_EACH(ORVA_RPC_MEMBER, __VA_ARGS__)                                        \
    static const wire::TROClassInfo& StaticClassInfo();                                \
    const wire::TROClassInfo& ClassInfo() const override { return StaticClassInfo(); } \
  };
#define ORVA_RPC_DEFINE_ARRAY(Name, Uid, Doc, Element)                                 \
  struct Name : wire::TROArrayOf<datatype::Element::Value>, Extras<Name> {             \
    Name() = default;                                                                  \
    explicit Name(std::vector<datatype::Element::Value> v) { items = std::move(v); }   \
    static const wire::TROClassInfo& StaticClassInfo();                                \
    const wire::TROClassInfo& ClassInfo() const override { return StaticClassInfo(); } \
  };
ORVA_RPC_ARRAYS(ORVA_RPC_DEFINE_ARRAY)
ORVA_RPC_STRUCTS(ORVA_RPC_DEFINE_STRUCT)
#undef ORVA_RPC_DEFINE_ARRAY
#undef ORVA_RPC_DEFINE_STRUCT
#undef ORVA_RPC_MEMBER

inline size_t Extras<orvaQueryFuncs>::DefinitionCount() const {
  const auto& self = static_cast<const orvaQueryFuncs&>(*this);
  return self.Definitions ? self.Definitions->Count() : 0;
}

using BinaryPtr = wire::TROPtr<wire::Binary>;
using StringArrayPtr = wire::TROPtr<TDAStringArray>;
using BlobPointerPtr = wire::TROPtr<BlobPointerArray>;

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
#name, #Type, ORVA_RPC_DOC(__VA_ARGS__)                                      \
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
