/*
 * Derives up to 256 bytes from any byte string in two stages. DigestContext takes in each input
 * byte twice: it is XORed round-robin into a 256-byte buffer that starts as a copy of kPiTable,
 * and XORed into a 16-byte key that QuadMix stirs after every eight bytes. KeyDigest then pads the
 * key and expands it into MixCipher subkeys through OctMix. It encrypts the buffer as sixteen
 * independent 16-byte blocks and returns a prefix of the result. The context and the cipher's
 * subkeys are scrubbed before KeyDigest returns.
 */
#include "dataservice/ciphers/lb_key_digest.h"

#include <botan/mem_ops.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace orva::dataservice::ciphers {
namespace {

// The first 2048 bits of the fraction of pi.
constexpr std::array<uint8_t, 256> kPiTable = {
    0x24, 0x3F, 0x6A, 0x88, 0x85, 0xA3, 0x08, 0xD3, 0x13, 0x19, 0x8A, 0x2E, 0x03, 0x70, 0x73, 0x44,
    0xA4, 0x09, 0x38, 0x22, 0x29, 0x9F, 0x31, 0xD0, 0x08, 0x2E, 0xFA, 0x98, 0xEC, 0x4E, 0x6C, 0x89,
    0x45, 0x28, 0x21, 0xE6, 0x38, 0xD0, 0x13, 0x77, 0xBE, 0x54, 0x66, 0xCF, 0x34, 0xE9, 0x0C, 0x6C,
    0xC0, 0xAC, 0x29, 0xB7, 0xC9, 0x7C, 0x50, 0xDD, 0x3F, 0x84, 0xD5, 0xB5, 0xB5, 0x47, 0x09, 0x17,
    0x92, 0x16, 0xD5, 0xD9, 0x89, 0x79, 0xFB, 0x1B, 0xD1, 0x31, 0x0B, 0xA6, 0x98, 0xDF, 0xB5, 0xAC,
    0x2F, 0xFD, 0x72, 0xDB, 0xD0, 0x1A, 0xDF, 0xB7, 0xB8, 0xE1, 0xAF, 0xED, 0x6A, 0x26, 0x7E, 0x96,
    0xBA, 0x7C, 0x90, 0x45, 0xF1, 0x2C, 0x7F, 0x99, 0x24, 0xA1, 0x99, 0x47, 0xB3, 0x91, 0x6C, 0xF7,
    0x08, 0x01, 0xF2, 0xE2, 0x85, 0x8E, 0xFC, 0x16, 0x63, 0x69, 0x20, 0xD8, 0x71, 0x57, 0x4E, 0x69,
    0xA4, 0x58, 0xFE, 0xA3, 0xF4, 0x93, 0x3D, 0x7E, 0x0D, 0x95, 0x74, 0x8F, 0x72, 0x8E, 0xB6, 0x58,
    0x71, 0x8B, 0xCD, 0x58, 0x82, 0x15, 0x4A, 0xEE, 0x7B, 0x54, 0xA4, 0x1D, 0xC2, 0x5A, 0x59, 0xB5,
    0x9C, 0x30, 0xD5, 0x39, 0x2A, 0xF2, 0x60, 0x13, 0xC5, 0xD1, 0xB0, 0x23, 0x28, 0x60, 0x85, 0xF0,
    0xCA, 0x41, 0x79, 0x18, 0xB8, 0xDB, 0x38, 0xEF, 0x8E, 0x79, 0xDC, 0xB0, 0x60, 0x3A, 0x18, 0x0E,
    0x6C, 0x9E, 0x0E, 0x8B, 0xB0, 0x1E, 0x8A, 0x3E, 0xD7, 0x15, 0x77, 0xC1, 0xBD, 0x31, 0x4B, 0x27,
    0x78, 0xAF, 0x2F, 0xDA, 0x55, 0x60, 0x5C, 0x60, 0xE6, 0x55, 0x25, 0xF3, 0xAA, 0x55, 0xAB, 0x94,
    0x57, 0x48, 0x98, 0x62, 0x63, 0xE8, 0x14, 0x40, 0x55, 0xCA, 0x39, 0x6A, 0x2A, 0xAB, 0x10, 0xB6,
    0xB4, 0xCC, 0x5C, 0x34, 0x11, 0x41, 0xE8, 0xCE, 0xA1, 0x54, 0x86, 0xAF, 0x7C, 0x72, 0xE9, 0x93,
};

// Reads four bytes as a little-endian word, so results do not depend on the host's byte order;
// StoreLE does the reverse.
uint32_t LoadLE(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Writes the low byte first, so 0x0A0B0C0D becomes the bytes 0D 0C 0B 0A.
void StoreLE(uint32_t v, uint8_t* p) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// clang-format off
void QuadMix(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d) {
  // Each step adds one word into its neighbour and XORs in a shifted copy. Changing any shift
  // amount or the order of the steps changes every digest, and so every key derived from one.
  a += d; d += a; a ^= a >> 7;
  b += a; a += b; b ^= b << 13;
  c += b; b += c; c ^= c >> 17;
  d += c; c += d; d ^= d << 9;
  a += d; d += a; a ^= a >> 3;
  b += a; a += b; b ^= b << 7;
  c += b; b += c; c ^= d >> 15;  // d, not c
  d += c; c += d; d ^= d << 11;
}

// The initialisation mix of the ISAAC generator.
void OctMix(uint32_t (&m)[8]) {
  // The references alias the array, so the mix updates m in place.
  uint32_t& a = m[0];
  uint32_t& b = m[1];
  uint32_t& c = m[2];
  uint32_t& d = m[3];
  uint32_t& e = m[4];
  uint32_t& f = m[5];
  uint32_t& g = m[6];
  uint32_t& h = m[7];
  // Each row XORs a shifted word into its successor and adds it into words further along. One call
  // is one pass; the cipher's key schedule runs eight passes per state.
  a ^= b << 11; d += a; b += c;
  b ^= c >> 2;  e += b; c += d;
  c ^= d << 8;  f += c; d += e;
  d ^= e >> 16; g += d; e += f;
  e ^= f << 10; h += e; f += g;
  f ^= g >> 4;  a += f; g += h;
  g ^= h << 8;  b += g; h += a;
  h ^= a >> 9;  c += h; a += b;
}
// clang-format on

// The 128-bit Feistel cipher that finishes the digest.
class MixCipher {
 public:
  // rounds is clamped to 4..16.
  MixCipher(const uint8_t (&key)[16], int rounds) : rounds_(std::clamp(rounds, 4, 16)) {
    // kT[k] fills the odd slots of the k-th schedule state, so the four states differ even though
    // all start from the same key words.
    static constexpr uint32_t kT[4] = {0x55555555, 0xAAAAAAAA, 0x33333333, 0xCCCCCCCC};
    const uint32_t k0 = LoadLE(key), k1 = LoadLE(key + 4), k2 = LoadLE(key + 8),
                   k3 = LoadLE(key + 12);
    // Builds four states of 8 words; each interleaves k0..k3 with kT[k], gets eight OctMix passes
    // and is copied into subkeys_[8k..8k+7], which fills all 32 words.
    for (int k = 0; k < 4; ++k) {
      uint32_t m[8] = {k0, kT[k], k1, kT[k], k2, kT[k], k3, kT[k]};
      for (int i = 0; i < 8; ++i) OctMix(m);
      std::memcpy(subkeys_ + 8 * k, m, sizeof m);
    }
  }

  // Copying is deleted, so this destructor scrubs the only instance of the subkeys.
  ~MixCipher() { Botan::secure_scrub_memory(subkeys_, sizeof subkeys_); }
  MixCipher(const MixCipher&) = delete;
  MixCipher& operator=(const MixCipher&) = delete;

  // Encrypts 16 bytes in place as a Feistel network over two 64-bit halves: l0 and l1 come from
  // bytes 0..7, r0 and r1 from bytes 8..15. Round r uses subkeys 2r and 2r+1.
  void EncryptBlock(uint8_t* block) const {
    uint32_t l0 = LoadLE(block), l1 = LoadLE(block + 4), r0 = LoadLE(block + 8),
             r1 = LoadLE(block + 12);
    for (int r = 0; r < rounds_; ++r) {
      // The round function runs QuadMix on the left half with the round's two subkeys. It then
      // runs QuadMix again on the outputs rotated by two positions, and XORs the result into the
      // right half.
      uint32_t a = l0, b = subkeys_[2 * r], c = l1, d = subkeys_[2 * r + 1];
      QuadMix(a, b, c, d);
      uint32_t a2 = c, b2 = d, c2 = a, d2 = b;
      QuadMix(a2, b2, c2, d2);
      const uint32_t t0 = r0 ^ a2 ^ b2;
      const uint32_t t1 = r1 ^ c2 ^ d2;
      // The old left half becomes the right half, and the XORed right half becomes the new left
      // half.
      r0 = l0;
      r1 = l1;
      l0 = t0;
      l1 = t1;
    }
    // The halves are stored swapped, which undoes the last round's swap: the right half comes out
    // first.
    StoreLE(r0, block);
    StoreLE(r1, block + 4);
    StoreLE(l0, block + 8);
    StoreLE(l1, block + 12);
  }

 private:
  // Clamped in the constructor, so 2 becomes 4 and 20 becomes 16; this keeps 2*r+1 within
  // subkeys_.
  int rounds_;
  // Two words are used per round, so 16 rounds read all 32.
  uint32_t subkeys_[32];
};

// Starts digest as a copy of kPiTable and key as sixteen 0x55 bytes.
struct DigestContext {
  // Wraps modulo 256, so input beyond 256 bytes folds back onto the start; input byte 300 lands on
  // index 44.
  uint32_t digest_index = 0;
  std::array<uint8_t, 256> digest = kPiTable;
  // Runs 0..7, so only key[0..7] receive input directly; key[8..15] change only through the mix.
  uint32_t key_index = 0;
  uint8_t key[16];

  DigestContext() { std::memset(key, 0x55, sizeof key); }

  void Feed(uint8_t x) {
    digest[digest_index] ^= x;
    digest_index = (digest_index + 1) % 256;
    key[key_index] ^= x;
    if (++key_index == 8) {
      // The words are loaded in reverse order and stored forward, so besides four QuadMix passes
      // they also trade places.
      uint32_t a = LoadLE(key + 12), b = LoadLE(key + 8), c = LoadLE(key + 4), d = LoadLE(key);
      for (int i = 0; i < 4; ++i) QuadMix(a, b, c, d);
      StoreLE(a, key);
      StoreLE(b, key + 4);
      StoreLE(c, key + 8);
      StoreLE(d, key + 12);
      // Resetting here makes the next byte XOR into key[0] again.
      key_index = 0;
    }
  }
};

}  // namespace

std::string KeyDigest(std::string_view data, size_t n) {
  DigestContext ctx;
  // Each char is cast to uint8_t, so bytes above 0x7F count as 128..255 whatever the signedness of
  // char.
  for (char ch : data) ctx.Feed(static_cast<uint8_t>(ch));
  static constexpr uint8_t kPad[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  // Pads with a 1 and then zeros up to the next multiple of eight, always at least one byte, so
  // the final mix always runs, empty input included. With 3 data bytes, key_index is 3 and five
  // pad bytes 1,0,0,0,0 follow. With 8 data bytes, key_index is 0 and eight pad bytes follow. The
  // pad bytes are XORed into digest too.
  for (uint32_t i = 0, count = 8 - ctx.key_index; i < count; ++i) ctx.Feed(kPad[i]);

  // With eight rounds, only subkeys 0..15 are read.
  const MixCipher cipher(ctx.key, 8);
  // No block depends on n, so a shorter output is exactly a prefix of a longer one over the same
  // data.
  for (size_t off = 0; off < ctx.digest.size(); off += 16) cipher.EncryptBlock(&ctx.digest[off]);
  // An n of 0 gives an empty string; any n above kKeyDigestMax yields 256 bytes.
  std::string out(reinterpret_cast<const char*>(ctx.digest.data()), std::min(n, kKeyDigestMax));
  // The context held key material.
  Botan::secure_scrub_memory(&ctx, sizeof ctx);
  return out;
}

}  // namespace orva::dataservice::ciphers
