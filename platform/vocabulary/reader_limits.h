// What the readers of outside bytes accept at most, all in one place: the
// binary messages, their variants and envelopes (wire/), the dataset streams
// (wire/dastream/), the inflater (wire/zlib_stream.h) and the automation
// channel's frames and values (platform/automation/). A longer name or
// text, a deeper nesting, a larger body, frame or count is refused with the
// reader's own error, never read. Counts are bounded by what is left as
// well: an array's count must fit the bytes that follow it (each element
// takes at least its smallest wire size), a string's length the stream.
//
// One way to hand them on: a reader takes a const ReaderLimits& defaulted to
// {} (a reader object in its constructor, keeping a copy; a reading function
// as its last parameter), so a reader its owner gives none reads with the
// defaults below, and a test lowers one by giving its own.
//
// The data service sets the envelope's and the message body's inflated size
// from [Server] MaxRequestSizeMB (TROEncryption::MaxUnpackedSize,
// TROBinMessage::SetMaxInflatedSize). What the HTTP server reads of a
// request's head is its own (platform/http/request_limits.h).
#ifndef ORVA_PLATFORM_VOCABULARY_READER_LIMITS_H_
#define ORVA_PLATFORM_VOCABULARY_READER_LIMITS_H_

#include <cstddef>
#include <cstdint>
#include <limits>

namespace orva::platform {

struct ReaderLimits {
  // Interface and message names, and the class names of errors and structs.
  int32_t name_length = 256;
  // The text of an exception message.
  int32_t exception_text_length = 65536;
  // Structs and arrays read inside one another.
  int nesting_depth = 64;
  // Variant arrays read inside one another (platform/vocabulary/variant_codec.h): the
  // wire's variants and the automation channel's values.
  int variant_array_depth = 32;
  // What a compressed message body may inflate to, unless the message is
  // given its own (TROBinMessage::SetMaxInflatedSize).
  size_t inflated_body_size = size_t{1} << 30;
  // What an envelope's compressed payload may inflate to, unless the
  // envelope is given its own (TROEncryption::MaxUnpackedSize): no limit.
  size_t envelope_unpacked_size = std::numeric_limits<size_t>::max();
  // The inflater's trust in a size it is told to expect: room for it is
  // zero-filled at once only while it is at most this many times the
  // compressed input; a larger claim gets room only as bytes come out.
  size_t inflate_expected_ratio = 64;
  // The rows of a dataset and the changes of a delta in a dataset stream:
  // no limit of their own, a count is bounded by the bytes that follow it.
  int32_t dataset_rows = std::numeric_limits<int32_t>::max();
  // An automation channel's frame, sent or received.
  size_t frame_size = size_t{512} << 20;
};

}  // namespace orva::platform

#endif  // ORVA_PLATFORM_VOCABULARY_READER_LIMITS_H_
