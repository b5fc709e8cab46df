// The message envelope: "rorocks", flags, an optional cipher index, then the
// message compressed (level 9, behind its length) and/or enciphered.
#ifndef ORVA_WIRE_UROENCRYPTION_H_
#define ORVA_WIRE_UROENCRYPTION_H_

#include <string>
#include <string_view>

#include "wire/memory_stream.h"

namespace orva::wire {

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

  // Wraps source (from its first byte) into dest.
  void Encrypt(MemoryStream& source, MemoryStream& dest) const;
  // Unwraps source (from its position) into dest's position; anything that
  // is not an envelope is copied unchanged.
  void Decrypt(MemoryStream& source, MemoryStream& dest) const;
};

// The writer: an empty source writes nothing; without compression and
// cipher the source is copied from its position, without envelope.
void PackStream(MemoryStream& source, MemoryStream& dest, std::string_view key_text, bool compress,
                TROEncryptionMethod method, std::string_view default_key);
// The reader; dest is rewound when the payload was compressed.
void UnpackStream(MemoryStream& source, MemoryStream& dest, std::string_view key_text,
                  std::string_view default_key);

}  // namespace orva::wire

#endif  // ORVA_WIRE_UROENCRYPTION_H_
