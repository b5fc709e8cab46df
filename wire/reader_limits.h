// What the readers of the binary message format accept at most, all in one
// place. A longer name or text, a deeper nesting or a larger inflated body
// is refused with a read error, never read. Counts are bounded by what is
// left: an array's count must fit the bytes that follow it (each element
// takes at least its smallest wire size), a string's length the stream.
//
// The envelope around a message has its own limit, TROEncryption's
// MaxUnpackedSize; the data service sets it and the message's inflated body
// size from [Server] MaxRequestSizeMB.
#ifndef ORVA_WIRE_READER_LIMITS_H_
#define ORVA_WIRE_READER_LIMITS_H_

#include <cstddef>
#include <cstdint>

namespace orva::wire {

struct MessageReaderLimits {
  // Interface and message names, and the class names of errors and structs.
  int32_t name_length = 256;
  // The text of an exception message.
  int32_t exception_text_length = 65536;
  // Structs and arrays read inside one another.
  int nesting_depth = 64;
  // What a compressed message body may inflate to, unless the message is
  // given its own (TROBinMessage::SetMaxInflatedSize).
  size_t inflated_body_size = size_t{1} << 30;
};

inline constexpr MessageReaderLimits kMessageReaderLimits{};

}  // namespace orva::wire

#endif  // ORVA_WIRE_READER_LIMITS_H_
