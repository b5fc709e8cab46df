/*
 * Defines the class information of the structs and arrays listed in structs_and_arrays.h, the
 * range-checked element access of BlobPointerArray, the lazily created definitions of
 * orvaQueryFuncs, and the registration of these classes with the wire's registry. The macros
 * expand each list entry into a StaticClassInfo that builds its TROClassInfo once, on first call,
 * as a function-local static.
 */
#include "dataservice/rpc/OrvaDataServerLib_Intf.h"

#include <stdexcept>
#include <string>

namespace orva::dataservice::rpc {

using wire::Factory;
using wire::Prop;
using wire::TROClassInfo;
using wire::TROClassKind;

// Each struct member becomes a property named after the member and bound to its pointer-to-member;
// the entry's type and any further fields are dropped.
#define ORVA_RPC_PROP(Type, name, ...) Prop(#name, &Self::name)
// Structs derive from TROComplexType, and their properties follow the list entry's member order,
// the same order in which the members are declared.
#define ORVA_RPC_STRUCT_INFO(Name, Uid, Doc, ...)                                             \
  const TROClassInfo& Name::StaticClassInfo() {                                               \
    using Self = Name;                                                                        \
    static const TROClassInfo info(#Name, TROClassKind::kStruct,                              \
                                   &wire::TROComplexType::StaticClassInfo(), Factory<Name>(), \
                                   {ORVA_RPC_MAP(ORVA_RPC_PROP, __VA_ARGS__)});               \
    return info;                                                                              \
  }
// Arrays carry no properties, only the type info of their element's Value.
#define ORVA_RPC_ARRAY_INFO(Name, Uid, Doc, Element)                                        \
  const TROClassInfo& Name::StaticClassInfo() {                                             \
    static const TROClassInfo info(#Name, TROClassKind::kArray,                             \
                                   &wire::TROArray::StaticClassInfo(), Factory<Name>(), {}, \
                                   &wire::TypeInfoOf<datatype::Element::Value>());          \
    return info;                                                                            \
  }
ORVA_RPC_STRUCTS(ORVA_RPC_STRUCT_INFO)
ORVA_RPC_ARRAYS(ORVA_RPC_ARRAY_INFO)
#undef ORVA_RPC_ARRAY_INFO
#undef ORVA_RPC_STRUCT_INFO
#undef ORVA_RPC_PROP

int32_t Extras<BlobPointerArray>::At(size_t index) const {
  // The cast is valid because BlobPointerArray derives from Extras<BlobPointerArray>.
  const auto& items = static_cast<const BlobPointerArray&>(*this).items;
  // size_t cannot be negative, so one test covers both ends: with 16 items, index 16 and above
  // raise.
  if (index >= items.size()) {
    throw std::out_of_range("Array index out of bounds (" + std::to_string(index) + ").");
  }
  return items[index];
}

void Extras<BlobPointerArray>::Set(size_t index, int32_t value) {
  auto& items = static_cast<BlobPointerArray&>(*this).items;
  if (index >= items.size()) {
    throw std::out_of_range("Array index out of bounds (" + std::to_string(index) + ").");
  }
  items[index] = value;
}

void Extras<BlobPointerArray>::Delete(size_t index) {
  auto& items = static_cast<BlobPointerArray&>(*this).items;
  // Erasing shifts the later items down: Delete(3) of 16 leaves 15, with the old item 4 now at 3.
  if (index >= items.size()) throw std::out_of_range("Invalid index " + std::to_string(index));
  items.erase(items.begin() + static_cast<ptrdiff_t>(index));
}

TDAStringArray& Extras<orvaQueryFuncs>::Defs() {
  auto& definitions = static_cast<orvaQueryFuncs&>(*this).Definitions;
  // Created on first access, so a struct read without definitions still answers an empty array,
  // while DefinitionCount reports 0 without creating one.
  if (!definitions) definitions.reset(std::make_unique<TDAStringArray>());
  return *definitions;
}

// Each StaticClassInfo is a static built once, so every call passes the same info objects.
void RegisterOrvaDataServerLibTypes() {
#define ORVA_RPC_REGISTER(Name, ...) wire::RegisterROClass(Name::StaticClassInfo());
  ORVA_RPC_STRUCTS(ORVA_RPC_REGISTER)
  ORVA_RPC_ARRAYS(ORVA_RPC_REGISTER)
#undef ORVA_RPC_REGISTER
}

}  // namespace orva::dataservice::rpc
