// What the readers of the binary message format accept at most, all in one
// place. A longer name or text, a deeper nesting or a larger inflated body
// is refused with a read error, never read. Counts are bounded by what is
// left: an array's count must fit the bytes that follow it (each element
// takes at least its smallest wire size), a string's length the stream.
//
// The data service sets the envelope's and the message body's inflated size
// from [Server] MaxRequestSizeMB (TROEncryption::MaxUnpackedSize,
// TROBinMessage::SetMaxInflatedSize). What the HTTP server reads of a
// request's head is its own (platform/http/request_limits.h).
#ifndef ORVA_WIRE_READER_LIMITS_H_
#define ORVA_WIRE_READER_LIMITS_H_

#include <cstddef>
#include <cstdint>
#include <limits>

namespace orva::wire {

struct MessageReaderLimits {
  // Interface and message names, and the class names of errors and structs.
  int32_t name_length = 256;
  // The text of an exception message.
  int32_t exception_text_length = 65536;
  // Structs and arrays read inside one another.
  int nesting_depth = 64;
  // Variant arrays read inside one another (platform/variant_codec.h).
  int variant_array_depth = 32;
  // What a compressed message body may inflate to, unless the message is
  // given its own (TROBinMessage::SetMaxInflatedSize).
  size_t inflated_body_size = size_t{1} << 30;
  // What an envelope's compressed payload may inflate to, unless the
  // envelope is given its own (TROEncryption::MaxUnpackedSize): no limit.
  size_t envelope_unpacked_size = std::numeric_limits<size_t>::max();
};

inline constexpr MessageReaderLimits kMessageReaderLimits{};

}  // namespace orva::wire

#endif  // ORVA_WIRE_READER_LIMITS_H_
