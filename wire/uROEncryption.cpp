#include "wire/uROEncryption.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/http/body_budget.h"
#include "wire/envelope_cipher.h"
#include "wire/wire_errors.h"
#include "wire/zlib_stream.h"

namespace orva::wire {
namespace {

constexpr char kMagic[] = "rorocks";
constexpr size_t kMagicSize = 7;
constexpr uint32_t kFlagCompressed = 1;
constexpr uint32_t kFlagEnciphered = 2;
constexpr int kLevel = 9;
constexpr int kLastCipherIndex = tetRijndael;
// Stated lengths up to this are inflated in one pass into room for them
// (zero-filled at once) also from a sender not trusted: little memory.
constexpr size_t kOnePassFromAnyone = size_t{64} << 10;

std::string_view KeyOrDefault(std::string_view key_text, std::string_view default_key) {
  return key_text.empty() ? default_key : key_text;
}

// Keying a cipher (Blowfish above all) costs more than enciphering a short
// message: keyed ciphers are shared by all threads (they are only read once
// keyed), and each thread keeps the one of the last method and key it used.
std::shared_ptr<const EnvelopeCipher> SharedCipher(int method, std::string_view key) {
  static std::mutex mu;
  using Keyed = std::map<std::pair<int, std::string>, std::shared_ptr<const EnvelopeCipher>>;
  static auto* keyed = new Keyed();  // used until the process ends
  std::pair<int, std::string> id(method, std::string(key));
  {
    std::lock_guard<std::mutex> lock(mu);
    auto it = keyed->find(id);
    if (it != keyed->end()) return it->second;
  }
  auto cipher = std::make_shared<const EnvelopeCipher>(method, key);
  std::lock_guard<std::mutex> lock(mu);
  constexpr size_t kMostKept = 16;  // keys change seldom; a changing one holds no memory
  if (keyed->size() >= kMostKept) keyed->clear();
  return keyed->emplace(std::move(id), std::move(cipher)).first->second;
}

const EnvelopeCipher& CipherFor(int method, std::string_view key) {
  struct Last {
    int method = 0;
    std::string key;
    std::shared_ptr<const EnvelopeCipher> cipher;
  };
  thread_local Last last;
  if (!last.cipher || last.method != method || last.key != key) {
    last.cipher = SharedCipher(method, key);
    last.method = method;
    last.key.assign(key);
  }
  return *last.cipher;
}

}  // namespace

void PackStream(MemoryStream& source, MemoryStream& dest, std::string_view key_text, bool compress,
                TROEncryptionMethod method, std::string_view default_key) {
  if (source.Size() == 0) return;
  if (!compress && method == tetNone) {
    dest.CopyRestFrom(source);
    return;
  }
  const bool cipher = method != tetNone;
  dest.Write(kMagic, kMagicSize);
  dest.WriteLE<uint32_t>((compress ? kFlagCompressed : 0) | (cipher ? kFlagEnciphered : 0));
  if (cipher) dest.WriteLE<int32_t>(method);
  const std::string_view whole = source.View();
  if (compress && !cipher) {
    dest.WriteLE<int32_t>(static_cast<int32_t>(whole.size()));
    ZCompress(whole, kLevel, dest);
    source.Seek(source.Size());
    return;
  }
  // Compressed (or copied) straight into dest and enciphered there in place:
  // no second copy of the payload. A large message is enciphered piece by
  // piece while later pieces are still being compressed.
  const EnvelopeCipher& c = CipherFor(method, KeyOrDefault(key_text, default_key));
  const size_t payload_start = dest.Position();
  size_t enciphered = payload_start;
  std::vector<uint8_t> feedback;
  if (compress) {
    dest.WriteLE<int32_t>(static_cast<int32_t>(whole.size()));
    ZCompress(whole, kLevel, dest, [&](size_t end) {
      const size_t blocks = (end - enciphered) / c.BlockSize() * c.BlockSize();
      c.EncryptPart(dest.MutableData() + enciphered, blocks, feedback);
      enciphered += blocks;
    });
    // A compressed form shorter than the message is zero-padded to its length.
    const size_t packed = dest.Position() - payload_start;
    if (packed < whole.size()) {
      dest.SetSize(payload_start + whole.size());
      dest.Seek(dest.Size());
    }
  } else {
    dest.Write(whole);
  }
  c.EncryptPart(dest.MutableData() + enciphered, dest.Position() - enciphered, feedback);
  source.Seek(source.Size());
}

bool IsEnvelope(std::string_view bytes) {
  return bytes.size() >= kMagicSize && std::memcmp(bytes.data(), kMagic, kMagicSize) == 0;
}

std::string_view EnvelopeHeaderRefusal(std::string_view bytes) {
  if (!IsEnvelope(bytes) || bytes.size() < kMagicSize + 4) return {};
  uint32_t flags = 0;
  for (int i = 3; i >= 0; --i) flags = flags << 8 | static_cast<uint8_t>(bytes[kMagicSize + i]);
  if ((flags & ~(kFlagCompressed | kFlagEnciphered)) != 0) return kUnknownFlagsText;
  // Only the cipher index's low byte counts; 0 is no cipher.
  if ((flags & kFlagEnciphered) != 0 && bytes.size() >= kMagicSize + 8 &&
      static_cast<uint8_t>(bytes[kMagicSize + 4]) > kLastCipherIndex) {
    return kNoSuchCipherText;
  }
  return {};
}

bool IsEncipheredEnvelope(std::string_view bytes) {
  constexpr size_t kHeaderSize = kMagicSize + 8;
  if (!IsEnvelope(bytes) || bytes.size() < kHeaderSize) return false;
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  // Only the cipher index's low byte counts, as in the reader.
  return (byte(kMagicSize) & kFlagEnciphered) != 0 && byte(kMagicSize + 4) != 0;
}

size_t UnpackStream(MemoryStream& source, MemoryStream& dest, std::string_view key_text,
                    std::string_view default_key, const platform::ReaderLimits& limits,
                    http::BodyLease* memory) {
  const size_t max_size = limits.envelope_unpacked_size;
  const size_t start = source.Position();
  char magic[kMagicSize];
  if (source.Read(magic, kMagicSize) != kMagicSize || std::memcmp(magic, kMagic, kMagicSize) != 0) {
    source.Seek(start);
    const size_t n = source.Remaining();
    dest.CopyRestFrom(source);
    return n;
  }
  const uint32_t flags = source.ReadLE<uint32_t>();
  if ((flags & ~(kFlagCompressed | kFlagEnciphered)) != 0) {
    throw EWireError(kUnknownFlagsText);
  }
  int index = 0;
  if (flags & kFlagEnciphered) index = static_cast<int>(source.ReadLE<uint32_t>() & 0xFF);
  if (source.Remaining() == 0) return 0;
  const bool compressed = (flags & kFlagCompressed) != 0;
  // What the payload takes beyond the source, charged to memory first.
  size_t charged = 0;
  const auto charge = [&](size_t held) {
    if (memory == nullptr || held <= charged) return;
    if (!memory->Grow(held - charged)) {
      throw EDecompressionError(
          "The enveloped message would pass the memory of the requests "
          "held at once");
    }
    charged = held;
  };
  std::unique_ptr<MemoryStream> work;
  MemoryStream* packed = &source;
  if (index != 0) {
    const EnvelopeCipher& cipher = CipherFor(index, KeyOrDefault(key_text, default_key));
    const std::string_view enciphered = source.ReadView(source.Remaining());
    charge(enciphered.size());
    if (!compressed) {
      dest.WriteInPlace(enciphered.size(), [&](char* out) {
        cipher.DecryptTo(enciphered.data(), out, enciphered.size());
        return enciphered.size();
      });
      return enciphered.size();
    }
    std::string payload(enciphered.size(), '\0');
    cipher.DecryptTo(enciphered.data(), payload.data(), payload.size());
    work = std::make_unique<MemoryStream>(std::move(payload));
    packed = work.get();
  } else if (!compressed) {
    const size_t n = source.Remaining();
    dest.CopyRestFrom(source);
    return n;
  }
  const int32_t length = packed->ReadLE<int32_t>();
  if (length < 0) throw EReadError();
  // Refused before inflating: the stated length is the sender's claim only,
  // and inflation below stops at it.
  if (static_cast<size_t>(length) > max_size) {
    throw EDecompressionError("The enveloped message states " + std::to_string(length) +
                              " bytes, more than the limit of " + std::to_string(max_size) +
                              " bytes");
  }
  const size_t dest_start = dest.Position();
  // One pass into room for the stated length, where the sender is trusted or
  // the length small; else room grows with what inflates, so that neither
  // the memory nor the time a refusal takes depends on the stated length.
  const size_t stated = static_cast<size_t>(length);
  const bool trusted = max_size == platform::ReaderLimits{}.envelope_unpacked_size;
  const size_t before = charged;
  const ZInflateResult r = ZDecompress(
      packed->RestView(), dest, stated, trusted || stated <= kOnePassFromAnyone ? stated : 0,
      [&](size_t room) { charge(before + room); }, limits);
  packed->Seek(packed->Size());
  if (r.produced < static_cast<size_t>(length)) throw EReadError();
  dest.Seek(dest_start);
  return r.produced;
}

void TROEncryption::Encrypt(MemoryStream& source, MemoryStream& dest) const {
  source.Rewind();
  PackStream(source, dest, EncryptionSendKey, UseCompression, EncryptionMethod, DefaultKey);
}

void TROEncryption::Decrypt(MemoryStream& source, MemoryStream& dest,
                            http::BodyLease* memory) const {
  // Unpacked in place (no observer can replace the result): one copy of the
  // message in memory, not two.
  const size_t start = dest.Position();
  platform::ReaderLimits limits;
  limits.envelope_unpacked_size = MaxUnpackedSize;
  dest.Seek(start + UnpackStream(source, dest, EncryptionRecvKey, DefaultKey, limits, memory));
}

}  // namespace orva::wire
