/*
 * Encodes parameters in binary onto a MemoryStream it does not own: integers and floats
 * little-endian at their fixed size, strings, wide strings and binaries behind a signed 32-bit
 * length, objects behind a one-byte assigned flag. An array adds its count, and a struct adds its
 * dynamic class name so the reader can build the right subclass. Reading checks sizes before
 * trusting them: ReadLength tests lengths against the stream size, array counts are weighed
 * against the remaining bytes, class names are bounded by limits().name_length, and a named class
 * must be registered and derive from the declared one.
 */
#include "wire/ro_stream_serializer.h"

#include <bit>

#include "wire/extended_float.h"
#include "wire/ro_exception.h"
#include "wire/uROBinaryHelpers.h"

namespace orva::wire {
namespace {

// The fewest bytes one value of the type takes, to bound array counts.
size_t MinWireSize(const TTypeInfo& t) {
  // Used only to bound array counts; strings and other length-prefixed kinds fall to the default
  // 4, the size of their prefix.
  switch (t.kind) {
    case TTypeKind::tkInteger:
      switch (t.ord) {
        case TOrdType::otSByte:
        case TOrdType::otUByte:
          return 1;
        case TOrdType::otSWord:
        case TOrdType::otUWord:
          return 2;
        default:
          return 4;
      }
    case TTypeKind::tkFloat:
      if (t.is_datetime) return 8;
      switch (t.flt) {
        case TFloatType::ftSingle:
          return 4;
        case TFloatType::ftExtended:
          return 10;
        default:
          return 8;
      }
    case TTypeKind::tkInt64:
      return 8;
    case TTypeKind::tkClass:
      // An element object needs at least its assigned byte.
      return 1;
    default:
      return 4;
  }
}

}  // namespace

MemoryStream& TROStreamSerializer::stream() const {
  // Every step goes through here, so a serializer used before SetStorage throws instead of
  // dereferencing null.
  if (stream_ == nullptr) throw EROException("Serializer has no stream");
  return *stream_;
}

void TROStreamSerializer::WriteInteger(std::string_view, TOrdType ord, const void* value) {
  // Signed and unsigned share a branch because the same bytes are copied; the sign only matters in
  // the caller's storage.
  switch (ord) {
    case TOrdType::otSByte:
    case TOrdType::otUByte:
      stream().WriteByte(*static_cast<const uint8_t*>(value));
      break;
    case TOrdType::otSWord:
    case TOrdType::otUWord:
      stream().WriteLE(*static_cast<const uint16_t*>(value));
      break;
    case TOrdType::otSLong:
    case TOrdType::otULong:
      stream().WriteLE(*static_cast<const uint32_t*>(value));
      break;
  }
}

void TROStreamSerializer::WriteInt64(std::string_view, int64_t value) {
  stream().WriteLE(value);
}

void TROStreamSerializer::WriteEnumerated(std::string_view, const TTypeInfo& type,
                                          const void* value) {
  // Enumerations always take 32 bits on the wire, though a non-boolean ordinal comes from a single
  // byte of storage; true writes 01 00 00 00.
  const uint32_t ordinal = type.is_boolean ? (*static_cast<const bool*>(value) ? 1u : 0u)
                                           : *static_cast<const uint8_t*>(value);
  stream().WriteLE(ordinal);
}

void TROStreamSerializer::WriteString(std::string_view, const std::string& value) {
  WriteStreamString(stream(), value);
}

void TROStreamSerializer::WriteWideString(std::string_view, const std::u16string& value) {
  MemoryStream& s = stream();
  s.WriteLE(static_cast<int32_t>(value.size()));
  std::string bytes;
  bytes.reserve(value.size() * 2);
  for (char16_t c : value) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  s.Write(bytes);
}

void TROStreamSerializer::WriteDateTime(std::string_view, double value) {
  stream().WriteLE(std::bit_cast<uint64_t>(value));
}

void TROStreamSerializer::WriteDouble(std::string_view, TFloatType flt, const void* value) {
  MemoryStream& s = stream();
  switch (flt) {
    case TFloatType::ftSingle:
      s.WriteLE(std::bit_cast<uint32_t>(*static_cast<const float*>(value)));
      break;
    case TFloatType::ftDouble:
      s.WriteLE(std::bit_cast<uint64_t>(*static_cast<const double*>(value)));
      break;
    case TFloatType::ftExtended: {
      // Extended values are held as double and widened to the 10-byte form; 1.0 writes
      // 0000000000000080FF3F.
      const Extended80 e = DoubleToExtended(*static_cast<const double*>(value));
      s.Write(e.data(), e.size());
      break;
    }
    // Comp and currency are stored already scaled in an int64 and copied as is: currency 1.2345 is
    // the integer 12345.
    case TFloatType::ftComp:
    case TFloatType::ftCurr:
      s.WriteLE(*static_cast<const int64_t*>(value));
      break;
  }
}

void TROStreamSerializer::WriteVariant(std::string_view, const Variant& value) {
  WriteVariantToStream(stream(), value);
}

bool TROStreamSerializer::BeginWriteObject(std::string_view, const TROClassInfo& declared,
                                           const TROObject* obj) {
  MemoryStream& s = stream();
  if (obj == nullptr) {
    // A null error writes nothing at all, since errors carry no lead-in; every other null writes a
    // single 00 and reports no content.
    if (declared.kind() != TROClassKind::kError) s.WriteByte(0);
    return false;
  }
  switch (obj->ClassInfo().kind()) {
    case TROClassKind::kError:
      break;
    case TROClassKind::kBinary:
      s.WriteByte(1);
      break;
    case TROClassKind::kArray:
      s.WriteByte(1);
      // The count follows the flag; the elements come after it from the base array walk.
      s.WriteLE(static_cast<int32_t>(static_cast<const TROArray*>(obj)->Count()));
      break;
    case TROClassKind::kStruct:
      s.WriteByte(1);
      // The dynamic class name, not the declared one, so a derived struct in a base-typed slot
      // reads back as the derived type.
      WriteStreamString(s, obj->ClassInfo().name());
      break;
  }
  return true;
}

void TROStreamSerializer::CustomWriteObject(std::string_view name, const TROObject& obj) {
  // The base walk does nothing for binaries, which are not arrays, so a binary's content is just
  // the size and the raw bytes.
  TROSerializer::CustomWriteObject(name, obj);
  if (obj.ClassInfo().kind() != TROClassKind::kBinary) return;
  const Binary& bin = static_cast<const Binary&>(obj);
  MemoryStream& s = stream();
  s.WriteLE(static_cast<int32_t>(bin.Size()));
  s.Write(bin.View());
}

void TROStreamSerializer::ReadInteger(std::string_view, TOrdType ord, void* value) {
  MemoryStream& s = stream();
  switch (ord) {
    case TOrdType::otSByte:
    case TOrdType::otUByte:
      *static_cast<uint8_t*>(value) = s.ReadLE<uint8_t>();
      break;
    case TOrdType::otSWord:
    case TOrdType::otUWord:
      *static_cast<uint16_t*>(value) = s.ReadLE<uint16_t>();
      break;
    case TOrdType::otSLong:
    case TOrdType::otULong:
      *static_cast<uint32_t*>(value) = s.ReadLE<uint32_t>();
      break;
  }
}

int64_t TROStreamSerializer::ReadInt64(std::string_view) {
  return stream().ReadLE<int64_t>();
}

void TROStreamSerializer::ReadEnumerated(std::string_view, const TTypeInfo& type, void* value) {
  // Only the low byte of the 32-bit value is kept: 00 01 00 00 reads as false, 02 00 00 00 as
  // true.
  const uint8_t low = static_cast<uint8_t>(stream().ReadLE<uint32_t>() & 0xFF);
  if (type.is_boolean) {
    *static_cast<bool*>(value) = low != 0;
  } else {
    *static_cast<uint8_t*>(value) = low;
  }
}

int32_t TROStreamSerializer::ReadLength(size_t unit) {
  MemoryStream& s = stream();
  const int32_t n = s.ReadLE<int32_t>();
  // Zero and negative lengths pass and callers read them as empty. The 64-bit product cannot
  // overflow. A length of 16 in a 6-byte stream throws "Invalid string length \"16\"". A length
  // that fits the whole stream but not the bytes left still fails later, in the stream read.
  if (n > 0 && static_cast<uint64_t>(n) * unit > s.Size()) {
    throw EReadError(InvalidStringLength(n));
  }
  return n;
}

void TROStreamSerializer::ReadString(std::string_view, std::string& value) {
  const int32_t n = ReadLength(1);
  // A negative length, such as FFFFFFFF, reads as an empty string rather than an error.
  value = n <= 0 ? std::string() : stream().ReadString(static_cast<size_t>(n));
}

void TROStreamSerializer::ReadWideString(std::string_view, std::u16string& value) {
  const int32_t n = ReadLength(2);
  value.clear();
  if (n <= 0) return;
  // The whole block is taken at once; ReadLength already checked n*2 against the stream size.
  std::string_view bytes = stream().ReadView(static_cast<size_t>(n) * 2);
  value.resize(static_cast<size_t>(n));
  for (size_t i = 0; i < value.size(); ++i) {
    value[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
}

double TROStreamSerializer::ReadDateTime(std::string_view) {
  return std::bit_cast<double>(stream().ReadLE<uint64_t>());
}

void TROStreamSerializer::ReadDouble(std::string_view, TFloatType flt, void* value) {
  MemoryStream& s = stream();
  switch (flt) {
    case TFloatType::ftSingle:
      *static_cast<float*>(value) = std::bit_cast<float>(s.ReadLE<uint32_t>());
      break;
    case TFloatType::ftDouble:
      *static_cast<double*>(value) = std::bit_cast<double>(s.ReadLE<uint64_t>());
      break;
    case TFloatType::ftExtended: {
      Extended80 e;
      s.ReadBuffer(e.data(), e.size());
      *static_cast<double*>(value) = ExtendedToDouble(e);
      break;
    }
    case TFloatType::ftComp:
    case TFloatType::ftCurr:
      *static_cast<int64_t*>(value) = s.ReadLE<int64_t>();
      break;
  }
}

// The variant reader gets the same limits, so nested or long variant content is bounded too.
Variant TROStreamSerializer::ReadVariant(std::string_view) {
  return ReadVariantFromStream(stream(), limits());
}

bool TROStreamSerializer::BeginReadObject(std::string_view, const TROClassInfo& declared,
                                          TROObjectSlot& ref) {
  MemoryStream& s = stream();
  // The lead-in is chosen by the declared class, not by anything in the stream.
  switch (declared.kind()) {
    case TROClassKind::kError:
      // An error has no lead-in; content is read only into an error object the caller put in ref,
      // and none is ever created here.
      return ref != nullptr;
    case TROClassKind::kBinary: {
      if (s.ReadLE<uint8_t>() == 0) {
        ref.reset();
        return false;
      }
      if (ref) {
        // An existing binary is emptied and reused rather than replaced.
        static_cast<Binary&>(*ref).Clear();
      } else {
        ref = declared.Create();
      }
      return true;
    }
    case TROClassKind::kArray: {
      if (s.ReadLE<uint8_t>() == 0) {
        ref.reset();
        return false;
      }
      // An array is always created anew, dropping whatever ref held.
      ref = declared.Create();
      if (!ref) throw EROException("Cannot create an instance of " + declared.name());
      const int32_t count = s.ReadLE<int32_t>();
      // Each element takes at least MinWireSize bytes: refuse counts the
      // stream cannot hold before sizing the array.
      const size_t min_size = MinWireSize(*declared.element_type());
      // The check comes before Resize, so a bogus count cannot force a huge allocation: a
      // string-array count of 2147483647 needs over 8 GB at 4 bytes each and throws against 4
      // remaining bytes.
      if (count < 0 || static_cast<uint64_t>(count) * min_size > s.Remaining()) {
        throw EReadError();
      }
      static_cast<TROArray&>(*ref).Resize(static_cast<size_t>(count));
      return true;
    }
    case TROClassKind::kStruct: {
      if (s.ReadLE<uint8_t>() == 0) {
        ref.reset();
        return false;
      }
      // A name longer than limits().name_length is refused as an invalid string length; the tests
      // expect this for 257 characters.
      const std::string name = ReadStreamString(s, limits().name_length);
      const TROClassInfo* cls = FindROClass(name);
      if (cls == nullptr) throw EROException("Unknown class \"" + name + "\" found in stream.");
      // Derived classes are accepted, since the writer sends the dynamic class; an unrelated
      // registered class is refused.
      if (!cls->InheritsFrom(declared)) {
        throw EROException("Unexpected class found in stream; class \"" + name +
                           "\" does not descend from \"" + declared.name() + "\".");
      }
      ref = cls->Create();
      if (!ref) throw EROException("Cannot create an instance of " + cls->name());
      return true;
    }
  }
  // A declared kind not handled above reads nothing and reports no content.
  return false;
}

void TROStreamSerializer::CustomReadObject(std::string_view name, TROObject& obj) {
  TROSerializer::CustomReadObject(name, obj);
  if (obj.ClassInfo().kind() != TROClassKind::kBinary) return;
  MemoryStream& s = stream();
  Binary& bin = static_cast<Binary&>(obj);
  // A negative size yields an empty binary, while a size beyond the stream throws from ReadLength.
  const int32_t n = ReadLength(1);
  bin.Clear();
  if (n <= 0) return;
  bin.Write(s.ReadView(static_cast<size_t>(n)));
  // Writing advanced the binary's position; rewinding lets its consumer read from the start.
  bin.Rewind();
}

}  // namespace orva::wire
