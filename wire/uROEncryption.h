// The message envelope: "rorocks", flags, an optional cipher index, then the
// message compressed (level 9, behind its length) and/or enciphered.
#ifndef ORVA_WIRE_UROENCRYPTION_H_
#define ORVA_WIRE_UROENCRYPTION_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/vocabulary/reader_limits.h"
#include "wire/memory_stream.h"

namespace orva::http {
class BodyLease;
}  // namespace orva::http

namespace orva::wire {

// The refusal of flags with a bit other than compressed and enciphered.
inline constexpr char kUnknownFlagsText[] = "Invalid response type: Newer Brazil DataSnap Server?";

enum TROEncryptionMethod : int {
  tetNone = 0,
  tetDES = 1,
  tetBlowfish = 2,
  tetTwoFish = 3,
  tetRijndael = 4,
};

// The envelope settings. Key texts are hexadecimal; an empty key text is
// replaced by DefaultKey, itself a setting (never compiled in).
struct TROEncryption {
  TROEncryptionMethod EncryptionMethod = tetNone;
  std::string EncryptionSendKey;
  std::string EncryptionRecvKey;
  bool UseCompression = false;
  std::string DefaultKey;
  // The largest message Decrypt unpacks; a larger stated length fails before
  // anything is inflated. Not copied into the envelope: a reader's own limit.
  // A reader with a limit reads senders it does not trust: room for the
  // message then grows only as it inflates, whatever length it states.
  // Read as the envelope_unpacked_size of the limits Decrypt hands on.
  size_t MaxUnpackedSize = platform::ReaderLimits{}.envelope_unpacked_size;
  // A server's own rule, not part of the envelope either: requests that are
  // not enciphered are refused (the service description aside), so that
  // only a holder of the key can call.
  bool RequireEnciphered = false;

  // Wraps source (from its first byte) into dest.
  void Encrypt(MemoryStream& source, MemoryStream& dest) const;
  // Unwraps source (from its position) into dest's position, leaving dest
  // after it; anything that is not an envelope is copied unchanged. memory:
  // null, or charged with the room the unwrapped message takes as it grows
  // (see UnpackStream).
  void Decrypt(MemoryStream& source, MemoryStream& dest, http::BodyLease* memory = nullptr) const;
};

// The writer: an empty source writes nothing; without compression and
// cipher the source is copied from its position, without envelope.
void PackStream(MemoryStream& source, MemoryStream& dest, std::string_view key_text, bool compress,
                TROEncryptionMethod method, std::string_view default_key);
// The reader; dest is rewound when the payload was compressed. A compressed
// payload stating more than limits.envelope_unpacked_size bytes raises
// EDecompressionError; with a size other than the default, room for the
// inflated message grows only with what inflates (the stated length is only
// the sender's claim). The payload inflates with limits (ZDecompress).
// memory: null, or charged before each growth of what the deciphered and
// inflated payload take; when it has no room, EDecompressionError.
// Returns the number of bytes written to dest.
size_t UnpackStream(MemoryStream& source, MemoryStream& dest, std::string_view key_text,
                    std::string_view default_key, const platform::ReaderLimits& limits = {},
                    http::BodyLease* memory = nullptr);

// Whether bytes start with the envelope's magic.
bool IsEnvelope(std::string_view bytes);
// What the reader refuses in an envelope's clear header (kUnknownFlagsText,
// kNoSuchCipherText), or empty: bytes that are no envelope, or whose header
// is accepted or incomplete.
std::string_view EnvelopeHeaderRefusal(std::string_view bytes);
// Whether bytes are an envelope whose payload is enciphered: the flag set
// and a cipher index other than 0.
bool IsEncipheredEnvelope(std::string_view bytes);

}  // namespace orva::wire

#endif  // ORVA_WIRE_UROENCRYPTION_H_
