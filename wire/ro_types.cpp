/*
 * Builds the runtime type descriptions for remote-call values: one lazily created static TTypeInfo
 * per predefined type, a table of bare descriptions indexed by type kind, class descriptions that
 * precompute their property lists, and a case-insensitive class registry guarded by a mutex.
 * Function-local statics give each description a fixed address built on first use, so the
 * references handed out stay valid for the program's life. A TROClassInfo must be built after its
 * parent, because its constructor copies the parent's declaration-order list.
 */
#include "wire/ro_types.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/text/ansi.h"
#include "wire/piece_deflater.h"

namespace orva::wire {

// The table has 18 entries in enumerator order, tkUnknown through tkDynArray, so a new enumerator
// needs a matching name here.
const char* TypeKindName(TTypeKind k) {
  static const char* const kNames[] = {
      "tkUnknown", "tkInteger", "tkChar",   "tkEnumeration", "tkFloat",   "tkString",
      "tkSet",     "tkClass",   "tkMethod", "tkWChar",       "tkLString", "tkWString",
      "tkVariant", "tkArray",   "tkRecord", "tkInterface",   "tkInt64",   "tkDynArray"};
  return kNames[static_cast<int>(k)];
}

namespace types {
namespace {
// These helpers fill only the fields a kind uses; the rest keep the TTypeInfo defaults (ord
// otSLong, flt ftDouble, both flags false, no class).
TTypeInfo Ordinal(const char* name, TOrdType ord) {
  TTypeInfo t;
  t.kind = TTypeKind::tkInteger;
  t.name = name;
  t.ord = ord;
  return t;
}
TTypeInfo Float(const char* name, TFloatType flt, bool is_datetime = false) {
  TTypeInfo t;
  t.kind = TTypeKind::tkFloat;
  t.name = name;
  t.flt = flt;
  t.is_datetime = is_datetime;
  return t;
}
TTypeInfo Plain(const char* name, TTypeKind kind) {
  TTypeInfo t;
  t.kind = kind;
  t.name = name;
  return t;
}
}  // namespace

const TTypeInfo& ShortInt() {
  static const TTypeInfo t = Ordinal("ShortInt", TOrdType::otSByte);
  return t;
}
const TTypeInfo& Byte() {
  static const TTypeInfo t = Ordinal("Byte", TOrdType::otUByte);
  return t;
}
const TTypeInfo& SmallInt() {
  static const TTypeInfo t = Ordinal("SmallInt", TOrdType::otSWord);
  return t;
}
const TTypeInfo& Word() {
  static const TTypeInfo t = Ordinal("Word", TOrdType::otUWord);
  return t;
}
const TTypeInfo& Integer() {
  static const TTypeInfo t = Ordinal("Integer", TOrdType::otSLong);
  return t;
}
const TTypeInfo& Cardinal() {
  static const TTypeInfo t = Ordinal("Cardinal", TOrdType::otULong);
  return t;
}
const TTypeInfo& Int64() {
  static const TTypeInfo t = Plain("Int64", TTypeKind::tkInt64);
  return t;
}
const TTypeInfo& Boolean() {
  // Boolean is an enumeration, not an integer, and is flagged is_boolean so its storage is a bool;
  // ord otUByte records its one-byte ordinal width.
  static const TTypeInfo t = [] {
    TTypeInfo b = Plain("Boolean", TTypeKind::tkEnumeration);
    b.is_boolean = true;
    b.ord = TOrdType::otUByte;
    return b;
  }();
  return t;
}
const TTypeInfo& Single() {
  static const TTypeInfo t = Float("Single", TFloatType::ftSingle);
  return t;
}
const TTypeInfo& Double() {
  static const TTypeInfo t = Float("Double", TFloatType::ftDouble);
  return t;
}
const TTypeInfo& Extended() {
  static const TTypeInfo t = Float("Extended", TFloatType::ftExtended);
  return t;
}
const TTypeInfo& Comp() {
  static const TTypeInfo t = Float("Comp", TFloatType::ftComp);
  return t;
}
const TTypeInfo& Currency() {
  static const TTypeInfo t = Float("Currency", TFloatType::ftCurr);
  return t;
}
const TTypeInfo& DateTime() {
  // Same float type as Double; only is_datetime tells the two apart.
  static const TTypeInfo t = Float("TDateTime", TFloatType::ftDouble, true);
  return t;
}
const TTypeInfo& String() {
  static const TTypeInfo t = Plain("String", TTypeKind::tkLString);
  return t;
}
const TTypeInfo& WideString() {
  static const TTypeInfo t = Plain("WideString", TTypeKind::tkWString);
  return t;
}
const TTypeInfo& VariantType() {
  static const TTypeInfo t = Plain("Variant", TTypeKind::tkVariant);
  return t;
}
const TTypeInfo& Unsupported(TTypeKind kind) {
  // Built once with one bare entry per kind, named after the kind, so all[k] is the entry for kind
  // k; for example, Unsupported(tkSet) has name "tkSet" and kind tkSet.
  static const std::vector<TTypeInfo> all = [] {
    std::vector<TTypeInfo> v;
    for (int k = 0; k <= static_cast<int>(TTypeKind::tkDynArray); ++k) {
      v.push_back(Plain(TypeKindName(static_cast<TTypeKind>(k)), static_cast<TTypeKind>(k)));
    }
    return v;
  }();
  return all[static_cast<size_t>(kind)];
}
}  // namespace types

bool PropNameLess(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Clearing bit 0x20 folds ASCII lower case onto upper case, but it also moves other bytes: '0'
    // (0x30) becomes 0x10. Example: for "abc" vs "ABD", a/A and b/B match, then 'c' gives 0x43 and
    // 'D' gives 0x44, so the result is true.
    const unsigned x = static_cast<unsigned char>(a[i]) & ~0x20u;
    const unsigned y = static_cast<unsigned char>(b[i]) & ~0x20u;
    if (x != y) return x < y;
  }
  // When the names are equal up to the shorter length, the shorter sorts first, so "Id" precedes
  // "IdList"; equal names give false both ways.
  return a.size() < b.size();
}

TROClassInfo::TROClassInfo(std::string name, TROClassKind kind, const TROClassInfo* parent,
                           std::function<std::unique_ptr<TROObject>()> create,
                           std::vector<TROPropInfo> props, const TTypeInfo* element_type)
    : name_(std::move(name)),
      kind_(kind),
      parent_(parent),
      create_(std::move(create)),
      props_(std::move(props)),
      element_type_(element_type) {
  type_info_.kind = TTypeKind::tkClass;
  type_info_.name = name_;
  // type_info_ points back at this object, which is one reason the class cannot be copied.
  type_info_.cls = this;
  // Ancestors' properties come first. The pointers refer into each class's own props_, which is
  // never resized after construction, so they stay valid while the classes live.
  if (parent_ != nullptr) decl_order_ = parent_->decl_order_;
  for (const TROPropInfo& p : props_) decl_order_.push_back(&p);
  name_order_ = decl_order_;
  // stable_sort keeps declaration order among names that compare equal, so a parent's "Name" stays
  // before a child's "name".
  std::stable_sort(
      name_order_.begin(), name_order_.end(),
      [](const TROPropInfo* a, const TROPropInfo* b) { return PropNameLess(a->name, b->name); });
}

bool TROClassInfo::InheritsFrom(const TROClassInfo& other) const {
  // The walk starts at this class, so a class counts as inheriting from itself.
  for (const TROClassInfo* c = this; c != nullptr; c = c->parent_) {
    if (c == &other) return true;
  }
  return false;
}

const TROClassInfo& TROComplexType::StaticClassInfo() {
  // No factory is given, so Create returns null: this base class is abstract.
  static const TROClassInfo info("TROComplexType", TROClassKind::kStruct, nullptr, nullptr);
  return info;
}

const TROClassInfo& TROArray::StaticClassInfo() {
  static const TROClassInfo info("TROArray", TROClassKind::kArray, nullptr, nullptr);
  return info;
}

Binary::~Binary() = default;

std::unique_ptr<PieceDeflater> Binary::ReleaseDeflater() {
  // The base binary keeps no deflater.
  return nullptr;
}

const TROClassInfo& Binary::StaticClassInfo() {
  static const TROClassInfo info("Binary", TROClassKind::kBinary, nullptr, Factory<Binary>());
  return info;
}

namespace {
// mu serializes every access to by_name.
struct Registry {
  std::mutex mu;
  std::map<std::string, const TROClassInfo*> by_name;  // upper-cased names
};
Registry& TheRegistry() {
  static Registry r;
  return r;
}
}  // namespace

void RegisterROClass(const TROClassInfo& cls) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  // The key is the upper-cased name, so a later class whose name differs only in case replaces the
  // earlier entry.
  r.by_name[platform::AnsiUpper(cls.name())] = &cls;
}

const TROClassInfo* FindROClass(std::string_view name) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  // The query is upper-cased the same way, which makes lookup case-insensitive; unknown names
  // yield null.
  auto it = r.by_name.find(platform::AnsiUpper(name));
  return it == r.by_name.end() ? nullptr : it->second;
}

}  // namespace orva::wire
