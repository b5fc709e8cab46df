// Type descriptions of remote-call values and the object model the parameter
// serializer walks: structs, arrays, binaries and errors, with the registry
// of struct and array classes that the serializer creates by name.
//
// A value is passed to the serializer as a pointer to its storage, whose C++
// type follows from the TTypeInfo:
//   tkInteger      int8_t, uint8_t, int16_t, uint16_t, int32_t, uint32_t by ord
//   tkEnumeration  bool when is_boolean, else uint8_t (the ordinal)
//   tkFloat        double when is_datetime; else float (ftSingle), double
//                  (ftDouble, ftExtended), int64_t (ftComp; ftCurr scaled by 10000)
//   tkString, tkLString  std::string (ANSI);  tkWString  std::u16string
//   tkVariant      Variant;  tkInt64  int64_t
//   tkClass        std::unique_ptr<TROObject> (the slot of a TROPtr<T>)
#ifndef ORVA_WIRE_RO_TYPES_H_
#define ORVA_WIRE_RO_TYPES_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/vocabulary/variant.h"
#include "wire/memory_stream.h"

namespace orva::wire {

enum class TTypeKind {
  tkUnknown,
  tkInteger,
  tkChar,
  tkEnumeration,
  tkFloat,
  tkString,
  tkSet,
  tkClass,
  tkMethod,
  tkWChar,
  tkLString,
  tkWString,
  tkVariant,
  tkArray,
  tkRecord,
  tkInterface,
  tkInt64,
  tkDynArray,
};
// "tkSet" and so on.
const char* TypeKindName(TTypeKind k);

enum class TOrdType { otSByte, otUByte, otSWord, otUWord, otSLong, otULong };
enum class TFloatType { ftSingle, ftDouble, ftExtended, ftComp, ftCurr };

class TROClassInfo;

struct TTypeInfo {
  TTypeKind kind = TTypeKind::tkUnknown;
  std::string name;
  TOrdType ord = TOrdType::otSLong;
  TFloatType flt = TFloatType::ftDouble;
  bool is_boolean = false;
  bool is_datetime = false;
  const TROClassInfo* cls = nullptr;
};

// The predefined value types.
namespace types {
const TTypeInfo& ShortInt();
const TTypeInfo& Byte();
const TTypeInfo& SmallInt();
const TTypeInfo& Word();
const TTypeInfo& Integer();
const TTypeInfo& Cardinal();
const TTypeInfo& Int64();
const TTypeInfo& Boolean();
const TTypeInfo& Single();
const TTypeInfo& Double();
const TTypeInfo& Extended();
const TTypeInfo& Comp();
const TTypeInfo& Currency();
const TTypeInfo& DateTime();
const TTypeInfo& String();
const TTypeInfo& WideString();
const TTypeInfo& VariantType();
// A type of a kind the serializer refuses, for its error paths.
const TTypeInfo& Unsupported(TTypeKind kind);
}  // namespace types

// The root of every object value.
class TROObject {
 public:
  virtual ~TROObject() = default;
  virtual const TROClassInfo& ClassInfo() const = 0;
};

using TROObjectSlot = std::unique_ptr<TROObject>;

// An owned object value of class T (or a descendant), as structs hold their
// object members and callers hold object parameters.
template <class T>
class TROPtr {
 public:
  TROPtr() = default;
  explicit TROPtr(std::unique_ptr<T> p) : slot_(std::move(p)) {}
  T* get() const { return static_cast<T*>(slot_.get()); }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return slot_ != nullptr; }
  void reset(std::unique_ptr<T> p = nullptr) { slot_ = std::move(p); }
  // The storage the serializer reads into and writes from.
  TROObjectSlot& slot() { return slot_; }
  const TROObjectSlot& slot() const { return slot_; }

 private:
  TROObjectSlot slot_;
};

enum class TROClassKind { kStruct, kArray, kBinary, kError };

// One published property: its name, type and where it lives in the object.
// The type of a class-typed property is looked up on use, so that a class
// may hold properties of its own class.
struct TROPropInfo {
  std::string name;
  const TTypeInfo* type = nullptr;
  const TTypeInfo& (*type_of)() = nullptr;
  std::function<void*(TROObject&)> address;

  const TTypeInfo& Type() const { return type != nullptr ? *type : type_of(); }
};

template <class C, class M>
TROPropInfo Prop(std::string name, M C::*member, const TTypeInfo& type);
template <class C, class M>
TROPropInfo Prop(std::string name, M C::*member);

// Describes a class: kind, parent, factory, own published properties; the
// properties of the class and its ancestors in wire order are computed once.
class TROClassInfo {
 public:
  TROClassInfo(std::string name, TROClassKind kind, const TROClassInfo* parent,
               std::function<std::unique_ptr<TROObject>()> create,
               std::vector<TROPropInfo> props = {}, const TTypeInfo* element_type = nullptr);
  TROClassInfo(const TROClassInfo&) = delete;
  TROClassInfo& operator=(const TROClassInfo&) = delete;

  const std::string& name() const { return name_; }
  TROClassKind kind() const { return kind_; }
  const TROClassInfo* parent() const { return parent_; }
  const TTypeInfo& type_info() const { return type_info_; }
  // The element type of an array class.
  const TTypeInfo* element_type() const { return element_type_; }
  bool InheritsFrom(const TROClassInfo& other) const;
  // Null for abstract classes.
  std::unique_ptr<TROObject> Create() const { return create_ ? create_() : nullptr; }
  // Published properties of the class and its ancestors, sorted by name.
  const std::vector<const TROPropInfo*>& NameOrder() const { return name_order_; }
  // The same in declaration order (ancestors first).
  const std::vector<const TROPropInfo*>& DeclarationOrder() const { return decl_order_; }

 private:
  std::string name_;
  TROClassKind kind_;
  const TROClassInfo* parent_;
  std::function<std::unique_ptr<TROObject>()> create_;
  std::vector<TROPropInfo> props_;
  const TTypeInfo* element_type_;
  TTypeInfo type_info_;
  std::vector<const TROPropInfo*> decl_order_;
  std::vector<const TROPropInfo*> name_order_;
};

// The order of property names on the wire: bytes compared as unsigned with
// bit 0x20 cleared; a name that starts the other comes first.
bool PropNameLess(std::string_view a, std::string_view b);

// A struct: a class with published properties.
class TROComplexType : public TROObject {
 public:
  static const TROClassInfo& StaticClassInfo();
};

// An array: a counted list of elements of one type.
class TROArray : public TROObject {
 public:
  static const TROClassInfo& StaticClassInfo();
  virtual size_t Count() const = 0;
  virtual void Resize(size_t n) = 0;
  // Storage of element i (for object elements its slot). Precondition: i < Count().
  virtual void* ElementAddress(size_t i) = 0;
  const void* ElementAddress(size_t i) const {
    return const_cast<TROArray*>(this)->ElementAddress(i);
  }
};

namespace detail {
template <class T>
struct IsROPtr : std::false_type {};
template <class T>
struct IsROPtr<TROPtr<T>> : std::true_type {};
template <class T>
void* SlotAddress(T& v) {
  if constexpr (IsROPtr<T>::value) {
    return &v.slot();
  } else {
    return &v;
  }
}
}  // namespace detail

// The storage of an array of T (a plain value type or TROPtr<S>); concrete
// array classes derive from it and supply their class info.
template <class T>
class TROArrayOf : public TROArray {
  static_assert(!std::is_same_v<T, bool>, "arrays of Boolean are not supported");

 public:
  std::vector<T> items;

  size_t Count() const override { return items.size(); }
  void Resize(size_t n) override { items.resize(n); }
  void* ElementAddress(size_t i) override { return detail::SlotAddress(items[i]); }
};

// A binary value: a memory stream, written whole.
class PieceDeflater;

class Binary : public TROObject, public MemoryStream {
 public:
  Binary() = default;
  explicit Binary(std::string data) : MemoryStream(std::move(data)) {}
  ~Binary() override;
  static const TROClassInfo& StaticClassInfo();
  const TROClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  // The deflater of a binary deflated while it was written, handed over to
  // the message it goes into (see DeflatingBinary); null for any other.
  virtual std::unique_ptr<PieceDeflater> ReleaseDeflater();
};

// The type description of a value of C++ type T.
template <class T>
const TTypeInfo& TypeInfoOf() {
  if constexpr (std::is_same_v<T, int8_t>)
    return types::ShortInt();
  else if constexpr (std::is_same_v<T, uint8_t>)
    return types::Byte();
  else if constexpr (std::is_same_v<T, int16_t>)
    return types::SmallInt();
  else if constexpr (std::is_same_v<T, uint16_t>)
    return types::Word();
  else if constexpr (std::is_same_v<T, int32_t>)
    return types::Integer();
  else if constexpr (std::is_same_v<T, uint32_t>)
    return types::Cardinal();
  else if constexpr (std::is_same_v<T, int64_t>)
    return types::Int64();
  else if constexpr (std::is_same_v<T, bool>)
    return types::Boolean();
  else if constexpr (std::is_same_v<T, float>)
    return types::Single();
  else if constexpr (std::is_same_v<T, double>)
    return types::Double();
  else if constexpr (std::is_same_v<T, std::string>)
    return types::String();
  else if constexpr (std::is_same_v<T, std::u16string>)
    return types::WideString();
  else if constexpr (std::is_same_v<T, Variant>)
    return types::VariantType();
  else if constexpr (detail::IsROPtr<T>::value)
    return std::remove_pointer_t<decltype(std::declval<T>().get())>::StaticClassInfo().type_info();
  else
    static_assert(sizeof(T) == 0, "no type description for this C++ type");
}

template <class C, class M>
TROPropInfo Prop(std::string name, M C::*member, const TTypeInfo& type) {
  return TROPropInfo{std::move(name), &type, nullptr, [member](TROObject& obj) -> void* {
                       return detail::SlotAddress(static_cast<C&>(obj).*member);
                     }};
}

template <class C, class M>
TROPropInfo Prop(std::string name, M C::*member) {
  return TROPropInfo{std::move(name), nullptr, &TypeInfoOf<M>, [member](TROObject& obj) -> void* {
                       return detail::SlotAddress(static_cast<C&>(obj).*member);
                     }};
}

// Creates objects of class C through its default constructor.
template <class C>
std::function<std::unique_ptr<TROObject>()> Factory() {
  return [] { return std::unique_ptr<TROObject>(std::make_unique<C>()); };
}

// The registry of struct and array classes the serializer creates by name.
// Filled at start-up; lookups compare names without regard to case.
void RegisterROClass(const TROClassInfo& cls);
const TROClassInfo* FindROClass(std::string_view name);

}  // namespace orva::wire

#endif  // ORVA_WIRE_RO_TYPES_H_
