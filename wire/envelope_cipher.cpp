#include "wire/envelope_cipher.h"

#include <botan/block_cipher.h>

#include <algorithm>
#include <cstring>

#include "wire/wire_errors.h"

namespace orva::wire {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The key padded with zero bytes to the smallest length the cipher takes
// that is not below its own length.
std::vector<uint8_t> PadToValid(std::vector<uint8_t> key, const Botan::BlockCipher& c) {
  size_t n = key.size();
  while (n < c.maximum_keylength() && !c.valid_keylength(n)) ++n;
  key.resize(n, 0);
  return key;
}

// The chain of EncryptChained on 64-bit words (every block size here is 8,
// 16 or 24 bytes), E enciphering one block in place.
template <size_t kWords, class E>
void EncryptChainedWords(uint8_t* p, size_t count, uint8_t* f, const E& encrypt) {
  uint64_t fw[kWords];
  std::memcpy(fw, f, sizeof fw);
  for (size_t k = 0; k < count; ++k, p += sizeof fw) {
    for (size_t w = 0; w < kWords; ++w) {
      uint64_t x;
      std::memcpy(&x, p + 8 * w, 8);
      x ^= fw[w];
      std::memcpy(p + 8 * w, &x, 8);
    }
    encrypt(p);
    for (size_t w = 0; w < kWords; ++w) {
      uint64_t c;
      std::memcpy(&c, p + 8 * w, 8);
      fw[w] ^= c;
    }
  }
  std::memcpy(f, fw, sizeof fw);
}

template <class E>
void EncryptChainedBlocks(size_t block_size, uint8_t* p, size_t count, uint8_t* f,
                          const E& encrypt) {
  switch (block_size) {
    case 8:
      return EncryptChainedWords<1>(p, count, f, encrypt);
    case 16:
      return EncryptChainedWords<2>(p, count, f, encrypt);
    default:
      return EncryptChainedWords<3>(p, count, f, encrypt);
  }
}

class BotanBlock : public BlockFunction {
 public:
  explicit BotanBlock(std::unique_ptr<Botan::BlockCipher> c) : c_(std::move(c)) {}
  size_t BlockSize() const override { return c_->block_size(); }
  void Encrypt(uint8_t* block) const override { c_->encrypt(block); }
  void Decrypt(uint8_t* block) const override { c_->decrypt(block); }
  // Botan's block function straight on each block, the parts of a larger
  // block in one call.
  void EncryptChained(uint8_t* p, size_t count, uint8_t* f) const override {
    const Botan::BlockCipher& c = *c_;
    const size_t parts = BlockSize() / c.block_size();
    EncryptChainedBlocks(BlockSize(), p, count, f,
                         [&c, parts](uint8_t* block) { c.encrypt_n(block, block, parts); });
  }
  void DecryptBlocks(const uint8_t* in, uint8_t* out, size_t count) const override {
    c_->decrypt_n(in, out, count * (BlockSize() / c_->block_size()));
  }

 protected:
  std::unique_ptr<Botan::BlockCipher> c_;
};

// Triple DES (EDE) over a 24-byte block: the three 8-byte parts are each
// enciphered under the same key.
class TripleDes24 : public BotanBlock {
 public:
  using BotanBlock::BotanBlock;
  size_t BlockSize() const override { return 24; }
  void Encrypt(uint8_t* block) const override { c_->encrypt_n(block, block, 3); }
  void Decrypt(uint8_t* block) const override { c_->decrypt_n(block, block, 3); }
};

std::unique_ptr<Botan::BlockCipher> Keyed(const std::string& algo, std::vector<uint8_t> key) {
  auto c = Botan::BlockCipher::create_or_throw(algo);
  key = PadToValid(std::move(key), *c);
  if (!c->valid_keylength(key.size())) throw EWireError("Invalid cipher key length");
  c->set_key(key.data(), key.size());
  return c;
}

}  // namespace

void BlockFunction::EncryptChained(uint8_t* p, size_t count, uint8_t* f) const {
  EncryptChainedBlocks(BlockSize(), p, count, f, [this](uint8_t* block) { Encrypt(block); });
}

std::unique_ptr<BlockFunction> MakeEnvelopeBlock(int index, std::string_view key_text) {
  switch (index) {
    case 1:
      return std::make_unique<TripleDes24>(Keyed("TripleDES", KeyFromHexText(key_text, 24)));
    case 2:
      return std::make_unique<BotanBlock>(Keyed("Blowfish", KeyFromHexText(key_text, 56)));
    case 3:
      return std::make_unique<BotanBlock>(Keyed("Twofish", KeyFromHexText(key_text, 32)));
    case 4: {
      std::vector<uint8_t> key = KeyFromHexText(key_text, 32);
      const size_t n = key.size() <= 16 ? 16 : key.size() <= 24 ? 24 : 32;
      key.resize(n, 0);
      return std::make_unique<BotanBlock>(Keyed("AES-" + std::to_string(n * 8), std::move(key)));
    }
    default:
      throw EWireError(kNoSuchCipherText);
  }
}

std::vector<uint8_t> KeyFromHexText(std::string_view key_text, size_t max_bytes) {
  const size_t n = std::min(max_bytes, key_text.size() / 2);
  if (n == 0) throw EWireError("The key text must hold at least two hexadecimal digits");
  std::vector<uint8_t> key(n);
  for (size_t i = 0; i < n; ++i) {
    const int hi = HexDigit(key_text[2 * i]);
    const int lo = HexDigit(key_text[2 * i + 1]);
    if (hi < 0 || lo < 0) throw EWireError("The key text is not hexadecimal");
    key[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return key;
}

EnvelopeCipher::EnvelopeCipher(int index, std::string_view key_text)
    : block_(MakeEnvelopeBlock(index, key_text)) {}

namespace {

// F starts as the initial vector E(FF..FF).
std::vector<uint8_t> InitialVector(const BlockFunction& b) {
  std::vector<uint8_t> iv(b.BlockSize(), 0xFF);
  b.Encrypt(iv.data());
  return iv;
}

// The last r < n bytes: XOR with the first r bytes of E(F).
void Tail(const BlockFunction& b, std::vector<uint8_t> f, uint8_t* p, size_t r) {
  b.Encrypt(f.data());
  for (size_t i = 0; i < r; ++i) p[i] ^= f[i];
}

}  // namespace

void EnvelopeCipher::Encrypt(char* data, size_t size) const {
  std::vector<uint8_t> feedback;
  EncryptPart(data, size, feedback);
}

void EnvelopeCipher::EncryptPart(char* data, size_t size, std::vector<uint8_t>& f) const {
  const BlockFunction& b = *block_;
  const size_t n = b.BlockSize();
  if (f.empty()) f = InitialVector(b);
  uint8_t* p = reinterpret_cast<uint8_t*>(data);
  const size_t blocks = size / n;
  b.EncryptChained(p, blocks, f.data());
  if (const size_t left = size - blocks * n; left > 0) Tail(b, std::move(f), p + blocks * n, left);
}

namespace {

// The chaining after deciphering: P = D(C) xor F, then F = C xor F, block
// by block, on 64-bit words (every block size here is 8, 16 or 24 bytes).
void Chain(uint8_t* p, const uint8_t* c, size_t bytes, std::vector<uint8_t>& f) {
  const size_t words = f.size() / 8;
  uint64_t fw[3];
  std::memcpy(fw, f.data(), f.size());
  for (size_t k = 0; k < bytes; k += f.size()) {
    for (size_t w = 0; w < words; ++w) {
      uint64_t pw, cw;
      std::memcpy(&pw, p + k + 8 * w, 8);
      std::memcpy(&cw, c + k + 8 * w, 8);
      pw ^= fw[w];
      fw[w] ^= cw;
      std::memcpy(p + k + 8 * w, &pw, 8);
    }
  }
  std::memcpy(f.data(), fw, f.size());
}

}  // namespace

void EnvelopeCipher::DecryptTo(const char* in, char* out, size_t size) const {
  const BlockFunction& b = *block_;
  const size_t n = b.BlockSize();
  std::vector<uint8_t> f = InitialVector(b);
  // D(C) of each block needs only that block, so a run of blocks is
  // deciphered at once; the chaining then needs the cipher text, copied
  // first when it is deciphered in place.
  constexpr size_t kRunBlocks = 2048;
  const bool in_place = in == out;
  std::vector<uint8_t> copy(in_place ? n * std::min(size / n, kRunBlocks) : 0);
  const auto* c = reinterpret_cast<const uint8_t*>(in);
  auto* p = reinterpret_cast<uint8_t*>(out);
  size_t left = size;
  while (left >= n) {
    const size_t blocks = std::min(left / n, kRunBlocks);
    const size_t bytes = blocks * n;
    const uint8_t* cipher = c;
    if (in_place) {
      std::copy(c, c + bytes, copy.begin());
      cipher = copy.data();
    }
    b.DecryptBlocks(c, p, blocks);
    Chain(p, cipher, bytes, f);
    c += bytes;
    p += bytes;
    left -= bytes;
  }
  if (left > 0) {
    if (!in_place) std::copy(c, c + left, p);
    Tail(b, std::move(f), p, left);
  }
}

}  // namespace orva::wire
