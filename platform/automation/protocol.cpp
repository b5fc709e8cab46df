/*
 * Writes and reads message frames: 32-bit integers go little-endian, strings go behind a 32-bit
 * length, and values go behind a tag byte. Tag 0 carries the variant codec's encoding. Tag 1
 * carries an object id from the exporter or for the importer, with 0 meaning Nothing. FrameReader
 * checks that each read fits before advancing; a short frame, unknown tag or codec failure raises
 * EChannelClosed.
 */
#include "platform/automation/protocol.h"

#include "platform/automation/channel.h"
#include "platform/vocabulary/variant_codec.h"

namespace orva::automation::internal {
namespace {

constexpr uint8_t kTagValue = 0;
constexpr uint8_t kTagObject = 1;  // followed by an object id; 0 is Nothing

[[noreturn]] void Malformed() {
  throw EChannelClosed("malformed message");
}

}  // namespace

void FrameWriter::U32(uint32_t v) {
  // Example: 0x01020304 is written as the bytes 04 03 02 01.
  for (int i = 0; i < 4; ++i) buf_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void FrameWriter::Str(std::string_view s) {
  U32(static_cast<uint32_t>(s.size()));
  buf_.append(s);
}

void FrameWriter::Value(const Variant& v, const ExportObject& exporter) {
  // A by-reference dispatch is sent as an object too; a null one needs no exporter and goes as id
  // 0.
  if ((v.type() & ~varByRef) == varDispatch) {
    if (v.dispatch() && !exporter)
      throw EOleException("An object cannot be passed to another process");
    U8(kTagObject);
    U32(v.dispatch() ? exporter(v.dispatch()) : 0);
    return;
  }
  U8(kTagValue);
  platform::EncodeVariant(buf_, v);
}

void FrameReader::Need(size_t n) const {
  // Comparing the remaining length, not pos_ + n, keeps a huge n from wrapping past the check.
  if (in_.size() - pos_ < n) Malformed();
}

uint8_t FrameReader::U8() {
  Need(1);
  return static_cast<uint8_t>(in_[pos_++]);
}

uint32_t FrameReader::U32() {
  Need(4);
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= static_cast<uint32_t>(static_cast<uint8_t>(in_[pos_++])) << (8 * i);
  return v;
}

std::string FrameReader::Str() {
  const uint32_t n = U32();
  Need(n);
  std::string s(in_.substr(pos_, n));
  pos_ += n;
  return s;
}

Variant FrameReader::Value(const ImportObject& importer) {
  switch (U8()) {
    case kTagValue:
      try {
        return platform::DecodeVariant(in_, pos_, limits_);
      } catch (const std::exception&) {
        Malformed();
      }
    case kTagObject: {
      const uint32_t id = U32();
      if (id == 0) return Variant(DispatchPtr());
      if (!importer) Malformed();
      return Variant(importer(id));
    }
    default:
      Malformed();
  }
}

}  // namespace orva::automation::internal
