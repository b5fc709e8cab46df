/*
 * Reads and writes Variants and length-prefixed strings on a MemoryStream, turning the variant
 * codec's errors into this layer's exception classes. Variant writes encode into a temporary
 * string first, and variant reads move the stream only after a successful decode, so a codec
 * failure leaves the stream where it was. The byte-array and variant-array readers and writers add
 * type checks on top of the plain variant read and write.
 */
#include "wire/uROBinaryHelpers.h"

#include "platform/vocabulary/variant_codec.h"
#include "wire/ro_exception.h"

namespace orva::wire {
namespace {

// The codec's errors as this layer's own classes, which exception replies
// name: a short stream is the stream read error like everywhere else.
[[noreturn]] void RaiseCodecError(const platform::EVariantCodecError& e) {
  // The codec's short-stream error is recognized by its message text matching EReadError's.
  if (std::string_view(e.what()) == EReadError().what()) throw EReadError();
  throw EROException(e.what());
}

}  // namespace

void WriteVariantToStream(MemoryStream& s, const Variant& v) {
  // Encoding into out first means nothing reaches the stream if encoding throws.
  std::string out;
  try {
    platform::EncodeVariant(out, v);
  } catch (const platform::EVariantCodecError& e) {
    RaiseCodecError(e);
  }
  s.Write(out);
}

Variant ReadVariantFromStream(MemoryStream& s, const platform::ReaderLimits& limits) {
  size_t pos = s.Position();
  // A position past the end is reported as a read error before any decoding.
  if (pos > s.Size()) throw EReadError();
  Variant v;
  try {
    v = platform::DecodeVariant(s.View(), pos, limits);
  } catch (const platform::EVariantCodecError& e) {
    RaiseCodecError(e);
  }
  // This line is reached only on success; the stream is left at the position pos holds after
  // decoding.
  s.Seek(pos);
  return v;
}

void WriteByteArray(MemoryStream& s, const Variant& v) {
  CheckVariantArray(v);
  if (v.array().elem_type != varByte) {
    throw EROException("Unsupported variant type \"" + std::to_string(v.type()) + "\"");
  }
  WriteVariantToStream(s, v);
}

Variant ReadByteArray(MemoryStream& s, const platform::ReaderLimits& limits) {
  const size_t start = s.Position();
  Variant v = ReadVariantFromStream(s, limits);
  if (v.type() != (varArray | varByte)) {
    // Rewinding means a wrong type leaves the stream at the start of the value.
    s.Seek(start);
    throw EROException("Unsupported variant type \"" + std::to_string(v.type()) + "\"");
  }
  return v;
}

void WriteVariantArray(MemoryStream& s, const Variant& v) {
  CheckVariantArray(v);
  WriteVariantToStream(s, v);
}

Variant ReadVariantArray(MemoryStream& s, const platform::ReaderLimits& limits) {
  Variant v = ReadVariantFromStream(s, limits);
  CheckVariantArray(v);
  return v;
}

void CheckVariantArray(const Variant& v) {
  if (!v.IsArray()) {
    throw EROException("Variant must be Array, but is " + std::to_string(v.type()));
  }
}

void WriteStreamString(MemoryStream& s, std::string_view text) {
  // Writes a 32-bit little-endian length, then the bytes with no terminator.
  s.WriteLE(static_cast<int32_t>(text.size()));
  s.Write(text);
}

std::string InvalidStringLength(int64_t n) {
  return "Stream read error: Invalid string length \"" + std::to_string(n) + "\"";
}

std::string ReadStreamString(MemoryStream& s, int32_t max_length) {
  if (s.Remaining() < 4) throw EROException("Unexpected end of stream.");
  const int32_t n = s.ReadLE<int32_t>();
  // A negative max_length disables the check; with max_length 10, a length of 11 fails with
  // Invalid string length "11".
  if (max_length >= 0 && n > max_length) throw EReadError(InvalidStringLength(n));
  // Zero or negative lengths read as empty, after the four length bytes have been consumed.
  if (n <= 0) return {};
  return s.ReadString(static_cast<size_t>(n));
}

std::string ReadStreamStringUnchecked(MemoryStream& s) {
  // Unlike ReadStreamString, there is no remaining-bytes check before the length and no maximum.
  const int32_t n = s.ReadLE<int32_t>();
  if (n <= 0) return {};
  return s.ReadString(static_cast<size_t>(n));
}

Variant StreamRestToBytes(MemoryStream& s) {
  return Variant::ByteArray(s.ReadString(s.Remaining()));
}

std::string BytesToStr(const Variant& v) {
  // An empty variant stands for no bytes.
  if (v.IsEmpty()) return {};
  CheckVariantArray(v);
  const VariantArray& a = v.array();
  if (a.elem_type != varByte) {
    throw EROException("Unsupported variant type \"" + std::to_string(v.type()) + "\"");
  }
  return a.bytes;
}

}  // namespace orva::wire
