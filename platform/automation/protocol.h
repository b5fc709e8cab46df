// Internal: the messages between an automation client and a server process.
//
// Requests: Create(class id) -> object id; Invoke(object id, kind, name,
// params) -> result and the by-reference values; Release(object id), no reply.
// Replies: Ok + payload, or Error + the member's text. Values travel in the
// wire's variant encoding behind a tag byte; object references, which that
// encoding does not carry, travel as the id of an object of the server.
#ifndef ORVA_PLATFORM_AUTOMATION_PROTOCOL_H_
#define ORVA_PLATFORM_AUTOMATION_PROTOCOL_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/automation/dispatch.h"
#include "platform/vocabulary/reader_limits.h"

namespace orva::automation::internal {

enum MsgKind : uint8_t {
  kMsgCreate = 'C',
  kMsgInvoke = 'I',
  kMsgRelease = 'R',
  kMsgOk = 'O',
  kMsgError = 'E',
};

// Turns an object into an id the peer can name (server side).
using ExportObject = std::function<uint32_t(const DispatchPtr&)>;
// Turns a received id into an object (client side).
using ImportObject = std::function<DispatchPtr(uint32_t)>;

class FrameWriter {
 public:
  void U8(uint8_t v) { buf_.push_back(static_cast<char>(v)); }
  void U32(uint32_t v);
  void Str(std::string_view s);
  // Raises EVariantCodecError for a value the encoding refuses; objects need
  // an exporter, without one they are refused.
  void Value(const Variant& v, const ExportObject& exporter);
  const std::string& data() const { return buf_; }

 private:
  std::string buf_;
};

// Raises EChannelClosed("malformed message") when the frame is short or bad,
// or a value nests its arrays deeper than limits allow.
class FrameReader {
 public:
  explicit FrameReader(std::string_view in, const platform::ReaderLimits& limits = {})
      : in_(in), limits_(limits) {}
  uint8_t U8();
  uint32_t U32();
  std::string Str();
  Variant Value(const ImportObject& importer);
  bool AtEnd() const { return pos_ == in_.size(); }

 private:
  void Need(size_t n) const;
  std::string_view in_;
  const platform::ReaderLimits limits_;
  size_t pos_ = 0;
};

}  // namespace orva::automation::internal

#endif  // ORVA_PLATFORM_AUTOMATION_PROTOCOL_H_
