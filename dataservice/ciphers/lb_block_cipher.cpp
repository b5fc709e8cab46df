/*
 * Implements the ECB block-stream cipher on a Botan block function. A subclass calls
 * SelectAlgorithm from its constructor. Every key setter writes the wiped key buffer and ends in
 * Rekey, which loads the key into the Botan object. EncryptBytes and DecryptBytes hold the format
 * rule; the stream forms move kChunk bytes at a time and pass the tail to them. The string and
 * file forms wrap these with Base64 and whole-file writes.
 */
#include "dataservice/ciphers/lb_block_cipher.h"

#include <botan/block_cipher.h>
#include <botan/mem_ops.h>
#include <botan/secmem.h>
#include <botan/system_rng.h>

#include <algorithm>
#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "dataservice/ciphers/lb_base64.h"
#include "dataservice/ciphers/lb_key_digest.h"
#include "platform/os/private_file.h"

namespace orva::dataservice::ciphers {
namespace {

// Streams move through this many bytes at a time, a multiple of every block.
constexpr size_t kChunk = 4096;

const uint8_t* Bytes(std::string_view s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}
uint8_t* Bytes(std::string& s) {
  return reinterpret_cast<uint8_t*>(s.data());
}

[[noreturn]] void InvalidFormat() {
  throw ECipherException("Invalid file format");
}

// Reads up to n bytes; returns the count read. Raises when the stream fails
// for a reason other than its end.
size_t ReadSome(std::istream& in, char* buf, size_t n) {
  // A short read at the end sets eof and fail but not bad, so only bad is an error; gcount gives
  // the partial count.
  in.read(buf, static_cast<std::streamsize>(n));
  if (in.bad()) throw ECipherException("Stream read error");
  return static_cast<size_t>(in.gcount());
}

void Write(std::ostream& out, const std::string& bytes, size_t n) {
  out.write(bytes.data(), static_cast<std::streamsize>(n));
  if (!out) throw ECipherException("Stream write error");
}

std::ifstream OpenInput(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) throw ECipherException("Cannot open file \"" + name + "\"");
  return in;
}

// The text of a file written whole: readable by its owner only, never
// through a link at the name.
void WriteOutput(const std::string& name, const std::string& text) {
  try {
    platform::ReplaceFile(name, text, platform::NewFileMode::kOwnerOnly);
  } catch (const platform::EPrivateFileError& e) {
    // The platform error becomes the cipher exception, keeping its reason after the quoted name.
    throw ECipherException("Cannot create file \"" + name + "\": " + e.Reason());
  }
}

}  // namespace

struct TLbBlockCipher::KeyBuffer {
  Botan::secure_vector<uint8_t> bytes;  // wiped on release
};

TLbBlockCipher::TLbBlockCipher(size_t block_size)
    : block_size_(block_size), key_(std::make_unique<KeyBuffer>()) {}

TLbBlockCipher::~TLbBlockCipher() = default;

void TLbBlockCipher::SelectAlgorithm(const std::string& algorithm, size_t key_length) {
  auto block = Botan::BlockCipher::create_or_throw(algorithm);
  // A different block size would break the count-block layout, so a mismatch is refused here.
  if (block->block_size() != block_size_ || !block->valid_keylength(key_length))
    throw std::logic_error("block function " + algorithm + " does not fit the component");
  algorithm_ = algorithm;
  block_ = std::move(block);
  key_length_ = key_length;
  // The buffer only grows; bytes past key_length_ stay in it unused.
  if (key_->bytes.size() < key_length_) key_->bytes.resize(key_length_, 0);
  // The key buffer carries over; a cipher not keyed yet stays unkeyed.
  const bool had_key = has_key_;
  Rekey();
  // Rekey sets has_key_ to true, so the earlier state is put back.
  has_key_ = had_key;
}

void TLbBlockCipher::Rekey() {
  block_->set_key(key_->bytes.data(), key_length_);
  has_key_ = true;
}

void TLbBlockCipher::ClearKey() {
  std::fill(key_->bytes.begin(), key_->bytes.end(), 0);
  // The zero key is still loaded, so block_ stays keyed and usable.
  Rekey();
  has_key_ = false;
}

void TLbBlockCipher::SetKey(std::string_view key) {
  // A longer key is refused, not cut. For the 16-byte triple DES, 17 bytes raise and 8 bytes are
  // zero-filled to 16.
  if (key.size() > key_length_) throw std::invalid_argument("key longer than the cipher's key");
  std::fill(key_->bytes.begin(), key_->bytes.end(), 0);
  std::copy(key.begin(), key.end(), key_->bytes.begin());
  Rekey();
}

void TLbBlockCipher::GenerateKey(std::string_view pass_phrase) {
  std::string digest = KeyDigest(pass_phrase, key_length_);
  std::copy(digest.begin(), digest.end(), key_->bytes.begin());
  // The digest sits in an ordinary string, so it is scrubbed by hand once it has been copied.
  Botan::secure_scrub_memory(digest.data(), digest.size());
  Rekey();
}

void TLbBlockCipher::GenerateRandomKey() {
  Botan::system_rng().randomize(key_->bytes.data(), key_length_);
  Rekey();
}

void TLbBlockCipher::CheckMode() const {
  if (CipherMode() != cmECB) throw ECipherException("Cipher mode not supported");
}

uint32_t TLbBlockCipher::PaddedSize(uint32_t n) const {
  const uint32_t b = static_cast<uint32_t>(block_size_);
  // For B = 16: n = 15 gives 16, and n = 16 gives 32. There is always room for the count byte.
  return (n / b + 1) * b;
}

std::string TLbBlockCipher::EncryptBytes(std::string_view plain) const {
  CheckMode();
  const size_t b = block_size_;
  const size_t whole = plain.size() / b;
  const size_t rest = plain.size() % b;
  // The extra block is the count block, present even when rest is 0. The zeros from construction
  // fill the gap before the count.
  std::string out((whole + 1) * b, '\0');
  block_->encrypt_n(Bytes(plain), Bytes(out), whole);
  uint8_t* last = Bytes(out) + whole * b;
  std::copy_n(Bytes(plain) + whole * b, rest, last);
  // rest is below b, so the count fits in one byte.
  last[b - 1] = static_cast<uint8_t>(rest);
  block_->encrypt(last);
  return out;
}

std::string TLbBlockCipher::DecryptBytes(std::string_view cipher) const {
  CheckMode();
  const size_t b = block_size_;
  const size_t blocks = cipher.size() / b;
  // Integer division drops any bytes past the last whole block.
  if (blocks == 0) InvalidFormat();
  std::string out(blocks * b, '\0');
  block_->decrypt_n(Bytes(cipher), Bytes(out), blocks);
  const size_t count = static_cast<uint8_t>(out.back());
  // The count must lie in 0..B-1; for B = 16, a count of 16 or more is refused.
  if (count > b - 1) InvalidFormat();
  // Of the final block, only count bytes are kept.
  out.resize((blocks - 1) * b + count);
  return out;
}

std::string TLbBlockCipher::EncryptString(std::string_view text) const {
  return Base64Encode(EncryptBytes(text));
}

std::string TLbBlockCipher::DecryptString(std::string_view text) const {
  return DecryptBytes(Base64Decode(text));
}

void TLbBlockCipher::EncryptStream(std::istream& in, std::ostream& out) const {
  CheckMode();
  const size_t b = block_size_;
  std::string buf(kChunk, '\0');
  size_t have = 0;  // bytes in buf, fewer than one chunk after each round
  for (;;) {
    const size_t got = ReadSome(in, buf.data() + have, kChunk - have);
    have += got;
    // Input that ends exactly at a chunk boundary fills this chunk; the next read returns 0 bytes,
    // and the tail then yields the count block alone, as EncryptBytes does.
    if (have < kChunk) break;
    block_->encrypt_n(Bytes(buf), Bytes(buf), kChunk / b);
    Write(out, buf, kChunk);
    have = 0;
  }
  // The tail: its whole blocks, then the final count block.
  Write(out, EncryptBytes(std::string_view(buf.data(), have)), (have / b + 1) * b);
}

void TLbBlockCipher::DecryptStream(std::istream& in, std::ostream& out) const {
  CheckMode();
  const size_t b = block_size_;
  // Holds back at least one whole block until the end, because the last whole
  // block is the count block.
  std::string buf(kChunk + b, '\0');
  size_t have = 0;
  for (;;) {
    const size_t got = ReadSome(in, buf.data() + have, buf.size() - have);
    have += got;
    // Only a buffer full by one block beyond the chunk proves that the chunk is not the end.
    if (have < buf.size()) break;
    block_->decrypt_n(Bytes(buf), Bytes(buf), kChunk / b);
    Write(out, buf, kChunk);
    // The held-back block becomes the start of the next round.
    std::copy_n(buf.begin() + kChunk, b, buf.begin());
    have = b;
  }
  // DecryptBytes checks the count and ignores any partial block left after the last whole one.
  const std::string tail = DecryptBytes(std::string_view(buf.data(), have));
  Write(out, tail, tail.size());
}

void TLbBlockCipher::EncryptFile(const std::string& in_name, const std::string& out_name) const {
  std::ifstream in = OpenInput(in_name);
  std::ostringstream out;
  EncryptStream(in, out);
  // Any error raises before WriteOutput, so out_name is written only on success.
  WriteOutput(out_name, std::move(out).str());
}

void TLbBlockCipher::DecryptFile(const std::string& in_name, const std::string& out_name) const {
  std::ifstream in = OpenInput(in_name);
  std::ostringstream out;
  DecryptStream(in, out);
  WriteOutput(out_name, std::move(out).str());
}

}  // namespace orva::dataservice::ciphers
