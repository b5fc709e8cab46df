/*
 * Turns the tagged values that TDAValueWriter produces back into C++ values, over a MemoryStream
 * held by reference. Every read starts with a one-byte tag. The typed readers accept their own tag
 * and, where it fits, fall back to ReadInteger, using PeekTag to look ahead without consuming the
 * tag. A tag a reader does not accept ends in InvalidPropertyValue, and lengths are checked
 * against what remains before any payload bytes are taken.
 */
#include "wire/dastream/da_value_reader.h"

#include <bit>

#include "platform/text/ansi.h"
#include "wire/extended_float.h"
#include "wire/wire_errors.h"

namespace orva::wire::dastream {

void InvalidPropertyValue() {
  throw EReadError("Invalid property value");
}

// Restores the position so that the next read sees the same tag again.
TValueTag TDAValueReader::PeekTag() {
  const size_t pos = s_.Position();
  const TValueTag t = ReadTag();
  s_.Seek(pos);
  return t;
}

void TDAValueReader::ExpectTag(TValueTag tag) {
  if (ReadTag() != tag) InvalidPropertyValue();
}

// Checks the length before the payload is read. A wide length of 10 needs 20 bytes left, or
// EReadError is raised. A negative length fails too, so a corrupt count never reaches ReadView.
size_t TDAValueReader::ReadLength(size_t unit) {
  const int32_t n = ReadRawInt32();
  if (n < 0 || static_cast<uint64_t>(n) * unit > s_.Remaining()) throw EReadError();
  return static_cast<size_t>(n);
}

// Each code unit is two bytes, low byte first, so the bytes 0x41 0x00 give u'A'.
std::u16string TDAValueReader::ReadUtf16(size_t count) {
  std::string_view b = s_.ReadView(count * 2);
  std::u16string w(count, u'\0');
  for (size_t i = 0; i < count; ++i) {
    w[i] = static_cast<char16_t>(static_cast<unsigned char>(b[2 * i]) |
                                 (static_cast<unsigned char>(b[2 * i + 1]) << 8));
  }
  return w;
}

// The tag decides the payload width, and the value is sign-extended to 32 bits.
// InvalidPropertyValue never returns, so no return is needed after the switch.
int32_t TDAValueReader::ReadInteger() {
  switch (ReadTag()) {
    case vaInt8:
      return s_.ReadLE<int8_t>();
    case vaInt16:
      return s_.ReadLE<int16_t>();
    case vaInt32:
      return s_.ReadLE<int32_t>();
    default:
      InvalidPropertyValue();
  }
}

int64_t TDAValueReader::ReadInt64() {
  // Only vaInt64 is taken here. Any other tag is left for ReadInteger, which fails on anything but
  // tags 2 to 4.
  if (PeekTag() == vaInt64) {
    ReadTag();
    return s_.ReadLE<int64_t>();
  }
  return ReadInteger();
}

bool TDAValueReader::ReadBoolean() {
  return ReadTag() == vaTrue;
}

double TDAValueReader::ReadFloat() {
  if (PeekTag() == vaExtended) {
    ReadTag();
    Extended80 e;
    s_.ReadBuffer(e.data(), e.size());
    return ExtendedToDouble(e);
  }
  return ReadInteger();
}

int64_t TDAValueReader::ReadCurrency() {
  if (PeekTag() == vaCurrency) {
    ReadTag();
    return s_.ReadLE<int64_t>();
  }
  // A plain integer is scaled to the stored form, so 3 reads back as 30000.
  return static_cast<int64_t>(ReadInteger()) * 10000;
}

double TDAValueReader::ReadDate() {
  if (PeekTag() == vaDate) {
    ReadTag();
    // The date travels as the raw bits of a double.
    return std::bit_cast<double>(s_.ReadLE<uint64_t>());
  }
  return ReadInteger();
}

std::string TDAValueReader::ReadString() {
  std::string scratch;
  // The local scratch dies with this call, so the view must be copied before returning.
  return std::string(ReadStringView(scratch));
}

std::string_view TDAValueReader::ReadStringView(std::string& scratch) {
  switch (ReadTag()) {
    case vaString:
      // The two narrow forms come back as views into the stream's own bytes. Only the converted
      // forms need scratch.
      return s_.ReadView(s_.ReadLE<uint8_t>());
    case vaLString:
      return s_.ReadView(ReadLength(1));
    case vaWString:
      scratch = platform::WideToAnsi(ReadUtf16(ReadLength(2)));
      return scratch;
    case vaUTF8String:
      scratch = platform::Utf8ToAnsi(s_.ReadView(ReadLength(1)));
      return scratch;
    default:
      InvalidPropertyValue();
  }
}

std::u16string TDAValueReader::ReadWideString() {
  switch (ReadTag()) {
    case vaString:
      // The narrow forms are widened from ANSI, while vaWString needs no conversion.
      return platform::AnsiToWide(s_.ReadView(s_.ReadLE<uint8_t>()));
    case vaLString:
      return platform::AnsiToWide(s_.ReadView(ReadLength(1)));
    case vaWString:
      return ReadUtf16(ReadLength(2));
    case vaUTF8String:
      return platform::Utf8ToWide(s_.ReadView(ReadLength(1)));
    default:
      InvalidPropertyValue();
  }
}

std::string TDAValueReader::ReadIdent() {
  switch (ReadTag()) {
    case vaIdent:
      // The spellings for the four special tags are fixed, so "TRUE" written through WriteIdent
      // reads back as "True".
      return ReadPropName();
    case vaFalse:
      return "False";
    case vaTrue:
      return "True";
    case vaNull:
      return "Null";
    case vaNil:
      return "nil";
    default:
      InvalidPropertyValue();
  }
}

std::string TDAValueReader::ReadPropName() {
  return s_.ReadString(s_.ReadLE<uint8_t>());
}

Variant TDAValueReader::ReadVariant() {
  const size_t pos = s_.Position();
  // The variant type follows the tag, not the type that was written. A varInteger of 300 is
  // written as tag 3 and reads back as varSmallint.
  switch (ReadTag()) {
    case vaNull:
      return Variant::Null();
    case vaNil:
      return Variant();
    case vaInt8:
      return Variant(s_.ReadLE<int8_t>(), varShortInt);
    case vaInt16:
      return Variant(s_.ReadLE<int16_t>(), varSmallint);
    case vaInt32:
      return Variant(s_.ReadLE<int32_t>(), varInteger);
    case vaInt64:
      return Variant(s_.ReadLE<int64_t>());
    case vaFalse:
      return Variant(false);
    case vaTrue:
      return Variant(true);
    case vaSingle:
      return Variant::Single(std::bit_cast<float>(s_.ReadLE<uint32_t>()));
    case vaCurrency:
      return Variant::Currency(s_.ReadLE<int64_t>());
    case vaDate:
      return Variant::Date(std::bit_cast<double>(s_.ReadLE<uint64_t>()));
    case vaExtended:
      // Rewinds to the tag so that ReadFloat, ReadString or ReadWideString reads it again and
      // handles the payload itself.
      s_.Seek(pos);
      return Variant(ReadFloat());
    case vaString:
    case vaLString:
      s_.Seek(pos);
      return Variant(ReadString());
    case vaWString:
    case vaUTF8String:
      s_.Seek(pos);
      return Variant(ReadWideString());
    default:
      InvalidPropertyValue();
  }
}

}  // namespace orva::wire::dastream
