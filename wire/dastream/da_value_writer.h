// Tagged values of the dataset stream: one tag byte, then the payload
// (the component-streaming value encoding), written at a stream's position.
#ifndef ORVA_WIRE_DASTREAM_DA_VALUE_WRITER_H_
#define ORVA_WIRE_DASTREAM_DA_VALUE_WRITER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/vocabulary/variant.h"
#include "wire/extended_float.h"
#include "wire/memory_stream.h"

namespace orva::wire::dastream {

enum TValueTag : uint8_t {
  vaNull = 0,
  vaList = 1,
  vaInt8 = 2,
  vaInt16 = 3,
  vaInt32 = 4,
  vaExtended = 5,
  vaString = 6,
  vaIdent = 7,
  vaFalse = 8,
  vaTrue = 9,
  vaBinary = 10,
  vaSet = 11,
  vaLString = 12,
  vaNil = 13,
  vaCollection = 14,
  vaSingle = 15,
  vaCurrency = 16,
  vaDate = 17,
  vaWString = 18,
  vaInt64 = 19,
  vaUTF8String = 20,
};

class TDAValueWriter {
 public:
  explicit TDAValueWriter(MemoryStream& s) : s_(s) {}
  TDAValueWriter(const TDAValueWriter&) = delete;
  TDAValueWriter& operator=(const TDAValueWriter&) = delete;

  MemoryStream& stream() { return s_; }

  void WriteTag(TValueTag tag) { s_.WriteByte(tag); }
  void WriteListBegin() { WriteTag(vaList); }
  void WriteListEnd() { WriteTag(vaNull); }
  void WriteRawInt32(int32_t v) { s_.WriteLE(v); }
  // Tag 2, 3 or 4 by range.
  void WriteInteger(int32_t v);
  // An integer when within 32 bits, else tag 19.
  void WriteInt64(int64_t v);
  void WriteBoolean(bool v) { WriteTag(v ? vaTrue : vaFalse); }
  void WriteFloat(double v);                // tag 5, 80-bit extended
  void WriteExtended(const Extended80& v);  // tag 5
  void WriteSingle(float v);
  void WriteCurrency(int64_t scaled);  // value times 10000
  void WriteDate(double v);
  // "False", "True", "Null", "nil" become their tags; else tag 7.
  void WriteIdent(std::string_view ident);
  // The 8-bit string rule on ANSI text.
  void WriteString(std::string_view ansi);
  // The 8-bit string rule on a text of characters the code page may lack:
  // ASCII as it stands, anything else as its UTF-8 (tag 20).
  void WriteStringOfWide(std::u16string_view text);
  // The wide string rule.
  void WriteWideString(std::u16string_view wide);
  // A short string without tag (property names): length byte, at most 255 bytes.
  void WritePropName(std::string_view name);
  // The bytes unchanged: tag 6 up to 255 bytes, else tag 12.
  void WriteBytesAsString(std::string_view bytes);
  // A delta value by its variant type; arrays are refused ("Stream write error").
  void WriteVariant(const Variant& v);

 private:
  void WriteUtf8(std::string_view utf8);
  // A non-empty wide text of ASCII characters, as WriteBytesAsString of its bytes.
  void WriteAsciiWide(std::u16string_view ascii);
  // Tag 6 and a length byte up to 255 bytes, else tag 12 and a 32-bit length.
  void WriteStringHead(size_t size);

  MemoryStream& s_;
};

}  // namespace orva::wire::dastream

#endif  // ORVA_WIRE_DASTREAM_DA_VALUE_WRITER_H_
