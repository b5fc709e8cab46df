// Stream helpers of the binary serializer: variants, byte arrays, variant
// arrays and length-prefixed strings on a MemoryStream.
#ifndef ORVA_WIRE_UROBINARYHELPERS_H_
#define ORVA_WIRE_UROBINARYHELPERS_H_

#include <string>

#include "platform/vocabulary/reader_limits.h"
#include "platform/vocabulary/variant.h"
#include "wire/memory_stream.h"

namespace orva::wire {

// The variant encoding (platform/vocabulary/variant_codec.h) at the stream's position.
// Arrays nested deeper than limits allow are refused ("Stream read error").
void WriteVariantToStream(MemoryStream& s, const Variant& v);
Variant ReadVariantFromStream(MemoryStream& s, const platform::ReaderLimits& limits = {});

// Code 0x2011, the count and the raw bytes. Precondition for writing: a byte array.
void WriteByteArray(MemoryStream& s, const Variant& v);
// Reads the whole encoding, code included; the result has bounds 0 to count - 1.
Variant ReadByteArray(MemoryStream& s, const platform::ReaderLimits& limits = {});

// Code, low and high bound, then the elements as variants in automation form.
void WriteVariantArray(MemoryStream& s, const Variant& v);
Variant ReadVariantArray(MemoryStream& s, const platform::ReaderLimits& limits = {});

// Refuses a non-array ("Variant must be Array, but is %d").
void CheckVariantArray(const Variant& v);

// A 32-bit length and the bytes.
void WriteStreamString(MemoryStream& s, std::string_view text);
// A missing length fails with "Unexpected end of stream."; a length above
// max_length (when max_length >= 0) with "Stream read error: Invalid string
// length \"%d\""; a negative length reads as empty.
std::string ReadStreamString(MemoryStream& s, int32_t max_length = -1);
// The same without the length checks; the bytes must still be there.
std::string ReadStreamStringUnchecked(MemoryStream& s);

// The rest of the stream as a byte array with bounds 0 to n - 1.
Variant StreamRestToBytes(MemoryStream& s);
// The bytes of a byte array as a string; empty for an empty variant.
std::string BytesToStr(const Variant& v);

// The message for a refused length.
std::string InvalidStringLength(int64_t n);

}  // namespace orva::wire

#endif  // ORVA_WIRE_UROBINARYHELPERS_H_
