// Reads the tagged values of the dataset stream (see da_value_writer.h).
// A tag that does not fit the kind asked for fails with EReadError
// "Invalid property value"; running short with "Stream read error".
#ifndef ORVA_WIRE_DASTREAM_DA_VALUE_READER_H_
#define ORVA_WIRE_DASTREAM_DA_VALUE_READER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/vocabulary/variant.h"
#include "wire/dastream/da_value_writer.h"
#include "wire/memory_stream.h"

namespace orva::wire::dastream {

class TDAValueReader {
 public:
  explicit TDAValueReader(MemoryStream& s) : s_(s) {}
  TDAValueReader(const TDAValueReader&) = delete;
  TDAValueReader& operator=(const TDAValueReader&) = delete;

  MemoryStream& stream() { return s_; }

  TValueTag ReadTag() { return static_cast<TValueTag>(s_.ReadLE<uint8_t>()); }
  TValueTag PeekTag();
  // Reads a tag that must be the one given.
  void ExpectTag(TValueTag tag);
  bool EndOfList() { return PeekTag() == vaNull; }
  int32_t ReadRawInt32() { return s_.ReadLE<int32_t>(); }

  int32_t ReadInteger();   // tags 2 to 4
  int64_t ReadInt64();     // tags 2 to 4 and 19
  bool ReadBoolean();      // true only for tag 9
  double ReadFloat();      // tag 5 or an integer
  int64_t ReadCurrency();  // tag 16, or an integer times 10000
  double ReadDate();       // tag 17 or an integer
  // Tags 6, 12, 18, 20; the last two converted to ANSI.
  std::string ReadString();
  // ReadString's text without a copy: a view into the stream, or into
  // scratch when converted. Valid until the next read or scratch changes.
  std::string_view ReadStringView(std::string& scratch);
  std::u16string ReadWideString();
  // Tag 7, or the identifier tags 8, 9, 0 and 13.
  std::string ReadIdent();
  // A length byte and the characters, without tag.
  std::string ReadPropName();
  // A delta value.
  Variant ReadVariant();

 private:
  // A raw int32 length that must be >= 0 and (times unit) fit what is left.
  size_t ReadLength(size_t unit);
  std::u16string ReadUtf16(size_t count);

  MemoryStream& s_;
};

[[noreturn]] void InvalidPropertyValue();

}  // namespace orva::wire::dastream

#endif  // ORVA_WIRE_DASTREAM_DA_VALUE_READER_H_
