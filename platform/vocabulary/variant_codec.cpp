/*
 * Writes and reads variants in the wire encoding: a little-endian 32-bit type code, then a payload
 * whose form that code fixes. EncodeVariant writes a top-level value as it stands, while array
 * elements are first brought to automation form. DecodeVariant reads through a Reader that checks
 * each length against the bytes left and advances the caller's position in place. Array elements
 * are read by recursion, bounded by a depth counter and a count check.
 */
#include "platform/vocabulary/variant_codec.h"

#include <bit>
#include <cstring>
#include <limits>
#include <string>

#include "platform/text/ansi.h"

namespace orva::platform {
namespace {

constexpr uint32_t kByteArrayCode = varArray | varByte;  // 0x2011

[[noreturn]] void Unsupported(int64_t code) {
  throw EVariantCodecError("Unsupported variant type \"" + std::to_string(code) + "\"");
}
[[noreturn]] void ReadError() {
  throw EVariantCodecError("Stream read error");
}

template <typename T>
void Put(std::string& out, T v) {
  using U = std::make_unsigned_t<T>;
  // Going through the unsigned type keeps the shifts defined for negative values; bytes go out
  // lowest first on any host, so 0x01020304 is written 04 03 02 01.
  U u = static_cast<U>(v);
  for (size_t i = 0; i < sizeof(T); ++i) {
    out += static_cast<char>(u & 0xFF);
    u = static_cast<U>(u >> 8);
  }
}
void PutDouble(std::string& out, double d) {
  Put(out, std::bit_cast<uint64_t>(d));
}
void PutSingle(std::string& out, float f) {
  Put(out, std::bit_cast<uint32_t>(f));
}
void PutBytes(std::string& out, std::string_view bytes) {
  // The byte count is a signed 32-bit prefix ahead of the raw bytes.
  Put(out, static_cast<int32_t>(bytes.size()));
  out += bytes;
}

// Bounds-checked little-endian reader over the input.
class Reader {
 public:
  // pos_ refers to the caller's position, so bytes consumed stay consumed even when a later read
  // throws; a start past the end is refused at once.
  Reader(std::string_view in, size_t& pos) : in_(in), pos_(pos) {
    if (pos_ > in_.size()) ReadError();
  }
  size_t left() const { return in_.size() - pos_; }

  template <typename T>
  T Get() {
    if (left() < sizeof(T)) ReadError();
    using U = std::make_unsigned_t<T>;
    U u = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
      u |= static_cast<U>(static_cast<U>(static_cast<unsigned char>(in_[pos_ + i])) << (8 * i));
    pos_ += sizeof(T);
    return static_cast<T>(u);
  }
  double GetDouble() { return std::bit_cast<double>(Get<uint64_t>()); }
  float GetSingle() { return std::bit_cast<float>(Get<uint32_t>()); }
  std::string_view GetBytes(size_t n) {
    if (left() < n) ReadError();
    std::string_view r = in_.substr(pos_, n);
    pos_ += n;
    return r;
  }
  // A 32-bit length then the bytes; a negative length reads as empty.
  std::string_view GetCounted() {
    if (left() < 4) throw EVariantCodecError("Unexpected end of stream.");
    const int32_t n = Get<int32_t>();
    if (n <= 0) return {};
    return GetBytes(static_cast<size_t>(n));
  }

 private:
  std::string_view in_;
  size_t& pos_;
};

// The codes allowed as the element type of a decoded array, besides varVariant; Dispatch and
// Unknown are absent, so arrays of them are refused.
bool IsScalarCode(uint32_t code) {
  switch (code) {
    case varEmpty:
    case varNull:
    case varSmallint:
    case varInteger:
    case varSingle:
    case varDouble:
    case varCurrency:
    case varDate:
    case varOleStr:
    case varError:
    case varBoolean:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varString:
      return true;
    default:
      return false;
  }
}

void EncodeScalar(std::string& out, const Variant& v) {
  const uint16_t t = v.type();
  Put(out, static_cast<uint32_t>(t));
  switch (t) {
    // Empty, Null and Error carry no payload, so the code of an Error is not written.
    case varEmpty:
    case varNull:
    case varError:
      break;
    case varSmallint:
    case varWord:
      // Word and Smallint share a 2-byte payload, and Integer and LongWord a 4-byte one; the casts
      // keep the low bits of i_.
      Put(out, static_cast<uint16_t>(v.raw_int()));
      break;
    case varInteger:
    case varLongWord:
      Put(out, static_cast<uint32_t>(v.raw_int()));
      break;
    case varSingle:
      PutSingle(out, static_cast<float>(v.raw_double()));
      break;
    case varDouble:
    case varDate:
      PutDouble(out, v.raw_double());
      break;
    case varCurrency:
    case varInt64:
      Put(out, static_cast<uint64_t>(v.raw_int()));
      break;
    case varOleStr:
      // Wide text goes out as UTF-8 with a byte count, not as UTF-16.
      PutBytes(out, WideToUtf8(v.raw_wide()));
      break;
    case varBoolean:
      out += static_cast<char>(v.raw_int() ? 1 : 0);
      break;
    case varShortInt:
    case varByte:
      out += static_cast<char>(v.raw_int());
      break;
    case varString:
      PutBytes(out, v.raw_string());
      break;
    default:
      // Dispatch, Unknown and any unnamed code raise here.
      Unsupported(t);
  }
}

// The automation form of an array element: the types an automation client
// cannot hold become their nearest automation type.
Variant AutomationForm(const Variant& v) {
  constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
  constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
  switch (v.type()) {
    case varShortInt:
    case varByte:
    case varWord:
      // Narrow integers widen to Integer: a Byte of 200 becomes Integer 200.
      return Variant(v.raw_int(), varInteger);
    case varLongWord:
    case varInt64: {
      const int64_t i = v.raw_int();
      // Values outside 32 bits become Double, so Int64 5000000000 is sent as 5e9, while 7 stays an
      // Integer.
      if (i >= kInt32Min && i <= kInt32Max) return Variant(i, varInteger);
      return Variant(static_cast<double>(i));
    }
    case varString:
      return Variant(AnsiToWide(v.raw_string()));
    default:
      return v;
  }
}

void Encode(std::string& out, const Variant& v, bool automation_form);

void EncodeArray(std::string& out, const Variant& v) {
  const VariantArray& a = v.array();
  // Byte arrays travel as one counted blob under code 0x2011 with no bounds, so decoding gives
  // them low bound 0.
  if (a.elem_type == varByte) {
    Put(out, kByteArrayCode);
    PutBytes(out, a.bytes);
    return;
  }
  // The header keeps the stored element type even though the elements go in automation form, so an
  // Int64 array is sent as 0x2014 with Integer or Double elements; an empty array writes high as
  // low - 1.
  Put(out, static_cast<uint32_t>(varArray | a.elem_type));
  Put(out, a.low_bound);
  Put(out, a.high_bound());
  for (const Variant& item : a.items) {
    // Objects cannot be encoded, so the whole array is refused with the wire's message.
    if (item.type() == varDispatch) {
      throw EVariantCodecError("Marshaling of IDispatch (" + std::to_string(varDispatch) +
                               ") type variants is not supported.");
    }
    Encode(out, item, true);
  }
}

void Encode(std::string& out, const Variant& v, bool automation_form) {
  if (v.IsArray()) {
    EncodeArray(out, v);
  } else if (automation_form) {
    EncodeScalar(out, AutomationForm(v));
  } else {
    EncodeScalar(out, v);
  }
}

Variant Decode(Reader& r, int depth, int max_depth) {
  const uint32_t code = r.Get<uint32_t>();
  switch (code) {
    case varEmpty:
      return Variant();
    case varNull:
      return Variant::Null();
    case varError:
      // With no payload on the wire, every decoded Error becomes the not-given marker.
      return Variant::NotGiven();
    case varSmallint:
    case varWord:
      // Word and LongWord come back as Smallint and Integer of the same width and are read as
      // signed values.
      return Variant(r.Get<int16_t>(), varSmallint);
    case varInteger:
    case varLongWord:
      return Variant(r.Get<int32_t>(), varInteger);
    case varSingle:
      return Variant::Single(r.GetSingle());
    case varDouble:
      return Variant(r.GetDouble());
    case varCurrency:
      return Variant::Currency(r.Get<int64_t>());
    case varDate:
      return Variant::Date(r.GetDouble());
    case varOleStr:
      return Variant(Utf8ToWide(r.GetCounted()));
    case varBoolean:
      return Variant(r.Get<uint8_t>() != 0);
    case varShortInt:
      return Variant(r.Get<int8_t>(), varShortInt);
    case varByte:
      return Variant(r.Get<uint8_t>(), varByte);
    case varInt64:
      return Variant(r.Get<int64_t>());
    case varString:
      return Variant(std::string(r.GetCounted()));
    // This case is matched before the generic array branch, so a byte array is read as a blob and
    // not element by element.
    case kByteArrayCode: {
      const int32_t n = r.Get<int32_t>();
      if (n < 0) ReadError();
      return Variant::ByteArray(std::string(r.GetBytes(static_cast<size_t>(n))));
    }
    default:
      break;
  }
  const uint32_t elem = code & varTypeMask;
  // The high bits must be exactly varArray, so byref or combined flags are refused, and the
  // element type must be a known scalar or Variant.
  if ((code & ~static_cast<uint32_t>(varTypeMask)) != varArray ||
      !(IsScalarCode(elem) || elem == varVariant)) {
    Unsupported(static_cast<int32_t>(code));
  }
  // depth counts the enclosing arrays: with a limit of 1, a top-level array is read but an array
  // inside it fails.
  if (depth >= max_depth) ReadError();
  const int32_t low = r.Get<int32_t>();
  const int32_t high = r.Get<int32_t>();
  // The count is worked in 64 bits, so extreme bounds cannot overflow: low -2147483648 and high
  // 2147483647 give 4294967296.
  const int64_t count = static_cast<int64_t>(high) - low + 1;
  // Every element takes at least its 4-byte code.
  if (count < 0 || static_cast<uint64_t>(count) > r.left() / 4) ReadError();
  std::vector<Variant> items;
  // The check above comes first, so the reserve never exceeds a quarter of the bytes left: 40
  // bytes left allow at most 10 elements.
  items.reserve(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) items.push_back(Decode(r, depth + 1, max_depth));
  return Variant::Array(static_cast<uint16_t>(elem), low, std::move(items));
}

}  // namespace

void EncodeVariant(std::string& out, const Variant& v) {
  Encode(out, v, false);
}

Variant DecodeVariant(std::string_view in, size_t& pos, const ReaderLimits& limits) {
  Reader r(in, pos);
  // Decoding starts at depth 0, so limits.variant_array_depth is the number of nested array levels
  // accepted.
  return Decode(r, 0, limits.variant_array_depth);
}

}  // namespace orva::platform
