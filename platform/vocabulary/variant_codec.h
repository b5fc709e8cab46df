// The variant encoding of the wire: a 32-bit type code then the payload.
// Shared by the wire serializer and the automation layer.
#ifndef ORVA_PLATFORM_VOCABULARY_VARIANT_CODEC_H_
#define ORVA_PLATFORM_VOCABULARY_VARIANT_CODEC_H_

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/vocabulary/exception.h"
#include "platform/vocabulary/reader_limits.h"
#include "platform/vocabulary/variant.h"

namespace orva::platform {

// Raised by the codec with the wire's messages ("Unsupported variant type \"%d\"",
// "Stream read error", ...).
class EVariantCodecError : public platform::Exception {
 public:
  using Exception::Exception;
};

// Appends the encoding of v to out.
void EncodeVariant(std::string& out, const Variant& v);

// Decodes one variant from in at pos, advancing pos. Never reads past in.size()
// and never allocates more than the bytes left justify. Arrays nested deeper
// than limits.variant_array_depth are refused ("Stream read error"), so that
// hostile input cannot exhaust the stack.
Variant DecodeVariant(std::string_view in, size_t& pos, const ReaderLimits& limits = {});

}  // namespace orva::platform

#endif  // ORVA_PLATFORM_VOCABULARY_VARIANT_CODEC_H_
