/*
 * Encodes values as one tag byte and a little-endian payload at the current position of a
 * MemoryStream held by reference, choosing the smallest tag that holds each value. Integers shrink
 * to 1, 2 or 4 bytes. Text goes as raw 8-bit bytes, UTF-8 or UTF-16, depending on its content and
 * size. WriteVariant dispatches on the variant type to the typed writers, and TDAValueReader reads
 * each form back.
 */
#include "wire/dastream/da_value_writer.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <type_traits>

#include "platform/text/ansi.h"
#include "wire/extended_float.h"
#include "wire/wire_errors.h"

namespace orva::wire::dastream {

void TDAValueWriter::WriteInteger(int32_t v) {
  // The smallest form wins: -128 takes tag 2 and one byte, 200 takes tag 3 and two bytes, and
  // 40000 takes tag 4.
  if (v >= -128 && v <= 127) {
    WriteTag(vaInt8);
    s_.WriteLE(static_cast<int8_t>(v));
  } else if (v >= -32768 && v <= 32767) {
    WriteTag(vaInt16);
    s_.WriteLE(static_cast<int16_t>(v));
  } else {
    WriteTag(vaInt32);
    s_.WriteLE(v);
  }
}

void TDAValueWriter::WriteInt64(int64_t v) {
  // Values inside 32 bits reuse WriteInteger, so an int64 of 5 costs two bytes. ReadInt64 accepts
  // both forms.
  if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()) {
    WriteInteger(static_cast<int32_t>(v));
  } else {
    WriteTag(vaInt64);
    s_.WriteLE(v);
  }
}

void TDAValueWriter::WriteFloat(double v) {
  // The double is widened to the 80-bit extended form, and ReadFloat narrows it back with
  // ExtendedToDouble.
  WriteExtended(DoubleToExtended(v));
}

void TDAValueWriter::WriteExtended(const Extended80& v) {
  WriteTag(vaExtended);
  s_.Write(v.data(), v.size());
}

void TDAValueWriter::WriteSingle(float v) {
  WriteTag(vaSingle);
  s_.WriteLE(std::bit_cast<uint32_t>(v));
}

void TDAValueWriter::WriteCurrency(int64_t scaled) {
  WriteTag(vaCurrency);
  s_.WriteLE(scaled);
}

void TDAValueWriter::WriteDate(double v) {
  WriteTag(vaDate);
  s_.WriteLE(std::bit_cast<uint64_t>(v));
}

void TDAValueWriter::WriteIdent(std::string_view ident) {
  // Matching ignores case, so "TRUE" and "true" both become tag 9 and read back as "True".
  if (platform::SameText(ident, "False")) {
    WriteTag(vaFalse);
  } else if (platform::SameText(ident, "True")) {
    WriteTag(vaTrue);
  } else if (platform::SameText(ident, "Null")) {
    WriteTag(vaNull);
  } else if (platform::SameText(ident, "nil")) {
    WriteTag(vaNil);
  } else {
    WriteTag(vaIdent);
    WritePropName(ident);
  }
}

void TDAValueWriter::WritePropName(std::string_view name) {
  // The length goes in a single byte, so a 300-byte name keeps only its first 255 bytes.
  if (name.size() > 255) name = name.substr(0, 255);
  s_.WriteByte(static_cast<uint8_t>(name.size()));
  s_.Write(name);
}

void TDAValueWriter::WriteUtf8(std::string_view utf8) {
  WriteTag(vaUTF8String);
  // The 32-bit length counts UTF-8 bytes, not characters.
  s_.WriteLE(static_cast<int32_t>(utf8.size()));
  s_.Write(utf8);
}

namespace {

template <typename Char>
bool IsAscii(std::basic_string_view<Char> s) {
  for (Char c : s) {
    // Casting to unsigned makes a signed char byte of 0x80 or more count as non-ASCII instead of
    // as a negative value.
    if (static_cast<std::make_unsigned_t<Char>>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

void TDAValueWriter::WriteString(std::string_view ansi) {
  // ASCII is its own UTF-8: written as it stands, without converting.
  if (IsAscii(ansi)) {
    WriteBytesAsString(ansi);
    return;
  }
  const std::string utf8 = platform::AnsiToUtf8(ansi);
  // When conversion leaves the bytes unchanged, the 8-bit string form is kept instead of tag 20.
  if (utf8 == ansi) {
    WriteBytesAsString(ansi);
  } else {
    WriteUtf8(utf8);
  }
}

void TDAValueWriter::WriteStringOfWide(std::u16string_view text) {
  if (IsAscii(text)) {
    WriteAsciiWide(text);  // an empty one too: tag 6, length 0
    return;
  }
  WriteUtf8(platform::WideToUtf8(text));
}

void TDAValueWriter::WriteWideString(std::u16string_view wide) {
  // An empty text skips this branch. Its zero UTF-8 bytes are not below zero, so it ends as tag 18
  // with length 0.
  if (!wide.empty() && IsAscii(wide)) {
    WriteAsciiWide(wide);
    return;
  }
  const std::string utf8 = platform::WideToUtf8(wide);
  // UTF-8 is used only when it is shorter than UTF-16. Two ASCII letters and one character from
  // 0x80 to 0x7FF make 4 UTF-8 bytes against 6. Three characters above 0x7FF make 9 against 6, so
  // they go as UTF-16.
  if (utf8.size() < 2 * wide.size()) {
    // Plain ASCII has equal ANSI and UTF-8 forms; anything else goes as UTF-8.
    if (platform::WideToAnsi(wide) == utf8) {
      WriteBytesAsString(utf8);
    } else {
      WriteUtf8(utf8);
    }
    return;
  }
  WriteTag(vaWString);
  // The count is in code units, and the reader multiplies it by 2 in ReadLength.
  s_.WriteLE(static_cast<int32_t>(wide.size()));
  for (char16_t c : wide) s_.WriteLE(static_cast<uint16_t>(c));
}

void TDAValueWriter::WriteAsciiWide(std::u16string_view ascii) {
  WriteStringHead(ascii.size());
  // Narrowing through a fixed 256-byte buffer avoids building a copy of the whole text. Each unit
  // is below 0x80, so the cast loses nothing.
  char chunk[256];
  while (!ascii.empty()) {
    const size_t n = std::min(ascii.size(), sizeof chunk);
    for (size_t i = 0; i < n; ++i) chunk[i] = static_cast<char>(ascii[i]);
    s_.Write(chunk, n);
    ascii.remove_prefix(n);
  }
}

void TDAValueWriter::WriteStringHead(size_t size) {
  // 255 bytes still fit tag 6, while 256 bytes switch to tag 12 with a four-byte length.
  if (size <= 255) {
    WriteTag(vaString);
    s_.WriteByte(static_cast<uint8_t>(size));
  } else {
    WriteTag(vaLString);
    s_.WriteLE(static_cast<int32_t>(size));
  }
}

void TDAValueWriter::WriteBytesAsString(std::string_view bytes) {
  WriteStringHead(bytes.size());
  s_.Write(bytes);
}

void TDAValueWriter::WriteVariant(const Variant& v) {
  // Arrays are refused before the type switch, so a variant array never reaches the default
  // AsString branch.
  if (v.IsArray()) throw EWriteError();
  switch (v.type()) {
    case varEmpty:
      WriteTag(vaNil);
      break;
    case varNull:
      WriteTag(vaNull);
      break;
    case varShortInt:
    case varByte:
    case varSmallint:
    case varWord:
    case varInteger:
      WriteInteger(static_cast<int32_t>(v.raw_int()));
      break;
    case varLongWord:
    // A varLongWord can exceed the int32 maximum, so it goes through WriteInt64 like varInt64.
    case varInt64:
      WriteInt64(v.raw_int());
      break;
    case varSingle:
      WriteSingle(static_cast<float>(v.raw_double()));
      break;
    case varDouble:
      WriteFloat(v.raw_double());
      break;
    case varCurrency:
      WriteCurrency(v.raw_int());
      break;
    case varDate:
      WriteDate(v.raw_double());
      break;
    case varOleStr:
      WriteWideString(v.raw_wide());
      break;
    case varBoolean:
      WriteBoolean(v.raw_int() != 0);
      break;
    case varString:
      WriteString(v.raw_string());
      break;
    default:
      // Any other variant type travels as its string form.
      WriteString(v.AsString());
      break;
  }
}

}  // namespace orva::wire::dastream
