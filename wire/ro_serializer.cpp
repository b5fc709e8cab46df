/*
 * Turns a typed value into calls on the encoding steps a concrete serializer supplies, and walks
 * objects on the way. Write and Read switch on the type kind; the class kind goes to WriteObject
 * or ReadObject. Those run Begin, then the properties (struct and error kinds only), then the
 * Custom step, then End. Properties go in declaration order or the wire's name order, as
 * DeclarationOrder answers. ReadObject counts object nesting against limits_.nesting_depth and
 * restores the count whether the read returns or throws, so one serializer can read again after a
 * failure.
 */
#include "wire/ro_serializer.h"

#include "wire/ro_exception.h"

namespace orva::wire {
namespace {

// Both walks take their order from this, so a writer and reader with the same DeclarationOrder
// answer meet the same property sequence.
const std::vector<const TROPropInfo*>& PropertyOrder(const TROClassInfo& cls, bool declaration) {
  return declaration ? cls.DeclarationOrder() : cls.NameOrder();
}

// Only structs and errors have their published properties walked; an array's elements and a
// binary's bytes come from the Custom steps instead.
bool HasProperties(TROClassKind k) {
  return k == TROClassKind::kStruct || k == TROClassKind::kError;
}

}  // namespace

void TypeNotSupported(std::string_view name) {
  throw EROException("Type \"" + std::string(name) + "\" not supported");
}

void TROSerializer::Write(std::string_view name, const TTypeInfo& type, const void* value,
                          int index) {
  switch (type.kind) {
    case TTypeKind::tkInteger:
      WriteInteger(name, type.ord, value);
      break;
    case TTypeKind::tkEnumeration:
      WriteEnumerated(name, type, value);
      break;
    case TTypeKind::tkFloat:
      // A date-time is a float kind with is_datetime set, and it always travels as a double
      // whatever flt says.
      if (type.is_datetime) {
        WriteDateTime(name, *static_cast<const double*>(value));
      } else {
        WriteDouble(name, type.flt, value);
      }
      break;
    case TTypeKind::tkString:
    case TTypeKind::tkLString:
      WriteString(name, *static_cast<const std::string*>(value));
      break;
    case TTypeKind::tkWString:
      WriteWideString(name, *static_cast<const std::u16string*>(value));
      break;
    case TTypeKind::tkVariant:
      WriteVariant(name, *static_cast<const Variant*>(value));
      break;
    case TTypeKind::tkInt64:
      WriteInt64(name, *static_cast<const int64_t*>(value));
      break;
    case TTypeKind::tkClass:
      // For the class kind, value is a TROObjectSlot whose pointer may be empty; WriteObject deals
      // with the null case.
      WriteObject(name, *type.cls, static_cast<const TROObjectSlot*>(value)->get(), index);
      break;
    default:
      // Every kind not listed, such as sets, records or wide chars, throws here, on writing as
      // well as on reading.
      TypeNotSupported(TypeKindName(type.kind));
  }
}

void TROSerializer::Read(std::string_view name, const TTypeInfo& type, void* value, int index) {
  switch (type.kind) {
    case TTypeKind::tkInteger:
      ReadInteger(name, type.ord, value);
      break;
    case TTypeKind::tkEnumeration:
      ReadEnumerated(name, type, value);
      break;
    case TTypeKind::tkFloat:
      if (type.is_datetime) {
        *static_cast<double*>(value) = ReadDateTime(name);
      } else {
        ReadDouble(name, type.flt, value);
      }
      break;
    case TTypeKind::tkString:
    case TTypeKind::tkLString:
      ReadString(name, *static_cast<std::string*>(value));
      break;
    case TTypeKind::tkWString:
      ReadWideString(name, *static_cast<std::u16string*>(value));
      break;
    case TTypeKind::tkVariant:
      *static_cast<Variant*>(value) = ReadVariant(name);
      break;
    case TTypeKind::tkInt64:
      *static_cast<int64_t*>(value) = ReadInt64(name);
      break;
    case TTypeKind::tkClass:
      ReadObject(name, *type.cls, *static_cast<TROObjectSlot*>(value), index);
      break;
    default:
      TypeNotSupported(TypeKindName(type.kind));
  }
}

void TROSerializer::WriteProperties(const TROObject& obj) {
  // The walk only reads through the property addresses.
  TROObject& o = const_cast<TROObject&>(obj);
  for (const TROPropInfo* p : PropertyOrder(obj.ClassInfo(), DeclarationOrder())) {
    const TTypeInfo& type = p->Type();
    // Method-typed properties are skipped on both sides, so writer and reader stay aligned.
    if (type.kind == TTypeKind::tkMethod) continue;
    Write(p->name, type, p->address(o));
  }
}

void TROSerializer::ReadProperties(TROObject& obj) {
  for (const TROPropInfo* p : PropertyOrder(obj.ClassInfo(), DeclarationOrder())) {
    const TTypeInfo& type = p->Type();
    if (type.kind == TTypeKind::tkMethod) continue;
    Read(p->name, type, p->address(obj));
  }
}

void TROSerializer::WriteObject(std::string_view name, const TROClassInfo& declared,
                                const TROObject* obj, int) {
  // Begin writes the lead-in even for a null object; the null check keeps a Begin that answers
  // true for null from being dereferenced.
  if (!BeginWriteObject(name, declared, obj) || obj == nullptr) return;
  if (HasProperties(obj->ClassInfo().kind())) WriteProperties(*obj);
  CustomWriteObject(name, *obj);
  EndWriteObject(name, declared, obj);
}

void TROSerializer::ReadObject(std::string_view name, const TROClassInfo& declared,
                               TROObjectSlot& ref, int) {
  // The check comes before the increment, so with a limit of N at most N objects are open at once
  // and the next nested one fails as a read error.
  if (read_depth_ >= limits_.nesting_depth) throw EReadError();
  ++read_depth_;
  try {
    // Begin may leave ref empty (the stream held no object), and then nothing more is read.
    if (BeginReadObject(name, declared, ref) && ref) {
      if (HasProperties(ref->ClassInfo().kind())) ReadProperties(*ref);
      CustomReadObject(name, *ref);
      EndReadObject(name, declared, *ref);
    }
  } catch (...) {
    --read_depth_;
    throw;
  }
  --read_depth_;
}

// Fills an error object the caller already holds: no Begin step, no depth counting, and the fields
// are read before the Custom and End steps.
void TROSerializer::ReadErrorFields(std::string_view name, TROObject& error) {
  ReadProperties(error);
  CustomReadObject(name, error);
  EndReadObject(name, error.ClassInfo(), error);
}

void TROSerializer::CustomWriteObject(std::string_view, const TROObject& obj) {
  if (obj.ClassInfo().kind() != TROClassKind::kArray) return;
  const TROArray& arr = static_cast<const TROArray&>(obj);
  const TTypeInfo& elem = *obj.ClassInfo().element_type();
  // The element name is built once for the whole array; the stream form ignores names altogether.
  const std::string item = ArrayElementName();
  for (size_t i = 0; i < arr.Count(); ++i) {
    Write(item, elem, arr.ElementAddress(i), static_cast<int>(i));
  }
}

void TROSerializer::CustomReadObject(std::string_view, TROObject& obj) {
  if (obj.ClassInfo().kind() != TROClassKind::kArray) return;
  TROArray& arr = static_cast<TROArray&>(obj);
  const TTypeInfo& elem = *obj.ClassInfo().element_type();
  const std::string item = ArrayElementName();
  // Count here is whatever BeginReadObject sized the array to, so the number of elements read
  // follows the count read from the stream.
  for (size_t i = 0; i < arr.Count(); ++i) {
    Read(item, elem, arr.ElementAddress(i), static_cast<int>(i));
  }
}

}  // namespace orva::wire
