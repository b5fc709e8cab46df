// The envelope's ciphers: a block function (Blowfish, Twofish, AES, or triple
// DES over a 24-byte block) keyed from a hexadecimal key text, chained with
// the envelope's feedback rule. No padding: the cipher text is as long as
// the plain text.
#ifndef ORVA_WIRE_ENVELOPE_CIPHER_H_
#define ORVA_WIRE_ENVELOPE_CIPHER_H_

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orva::wire {

// The refusal of a cipher index other than 1 to 4.
inline constexpr char kNoSuchCipherText[] = "OK, who forgot to create the cipher?";

// One block function under a fixed key.
class BlockFunction {
 public:
  virtual ~BlockFunction() = default;
  virtual size_t BlockSize() const = 0;
  virtual void Encrypt(uint8_t* block) const = 0;
  virtual void Decrypt(uint8_t* block) const = 0;
  // Enciphers count consecutive blocks at p in place, chained with the
  // feedback f (BlockSize() bytes, updated): C = E(P xor F), then
  // F = C xor F. Ciphers override it to keep the chain off virtual calls.
  virtual void EncryptChained(uint8_t* p, size_t count, uint8_t* f) const;
  // Deciphers count consecutive blocks from in to out (which may be in);
  // ciphers that work on many blocks at once override it.
  virtual void DecryptBlocks(const uint8_t* in, uint8_t* out, size_t count) const {
    if (in != out) std::memcpy(out, in, count * BlockSize());
    for (size_t i = 0; i < count; ++i) Decrypt(out + i * BlockSize());
  }
};

class EnvelopeCipher {
 public:
  // index: 1 triple DES (24-byte block), 2 Blowfish, 3 Twofish, 4 Rijndael.
  // Raises EWireError kNoSuchCipherText for any other index, and when the
  // key text cannot key the cipher.
  EnvelopeCipher(int index, std::string_view key_text);
  EnvelopeCipher(const EnvelopeCipher&) = delete;
  EnvelopeCipher& operator=(const EnvelopeCipher&) = delete;

  size_t BlockSize() const { return block_->BlockSize(); }
  // Both start from the initial vector (E of a block of 0xFF bytes).
  void Encrypt(std::string& data) const { Encrypt(data.data(), data.size()); }
  void Decrypt(std::string& data) const { DecryptTo(data.data(), data.data(), data.size()); }
  void Encrypt(char* data, size_t size) const;
  // Enciphers one part of a message given part by part, in order, as
  // Encrypt does the whole; every part but the last holds whole blocks.
  // feedback: the chaining state, empty before the first part.
  void EncryptPart(char* data, size_t size, std::vector<uint8_t>& feedback) const;
  // Deciphers size bytes from in to out, which may be in.
  void DecryptTo(const char* in, char* out, size_t size) const;

 private:
  std::unique_ptr<BlockFunction> block_;
};

// The block function of a cipher index keyed from a key text; raises as the
// EnvelopeCipher constructor does.
std::unique_ptr<BlockFunction> MakeEnvelopeBlock(int index, std::string_view key_text);

// The key bytes of a key text: two hexadecimal digits per byte, high digit
// first, at most max_bytes; an odd last digit is dropped. Raises EWireError
// for a text with fewer than two digits or a character that is no digit.
std::vector<uint8_t> KeyFromHexText(std::string_view key_text, size_t max_bytes);

}  // namespace orva::wire

#endif  // ORVA_WIRE_ENVELOPE_CIPHER_H_
