#include "wire/uROEncryption.h"

#include <cstring>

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

std::string_view KeyOrDefault(std::string_view key_text, std::string_view default_key) {
  return key_text.empty() ? default_key : key_text;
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
  std::string payload;
  if (compress) {
    MemoryStream work;
    work.WriteLE<int32_t>(static_cast<int32_t>(whole.size()));
    ZCompress(whole, kLevel, work);
    // A compressed form shorter than the message is zero-padded to its length.
    if (work.Size() < whole.size()) work.SetSize(whole.size());
    payload = work.Release();
  } else {
    payload.assign(whole);
  }
  EnvelopeCipher(method, KeyOrDefault(key_text, default_key)).Encrypt(payload);
  dest.Write(payload);
  source.Seek(source.Size());
}

void UnpackStream(MemoryStream& source, MemoryStream& dest, std::string_view key_text,
                  std::string_view default_key) {
  const size_t start = source.Position();
  char magic[kMagicSize];
  if (source.Read(magic, kMagicSize) != kMagicSize || std::memcmp(magic, kMagic, kMagicSize) != 0) {
    source.Seek(start);
    dest.CopyRestFrom(source);
    return;
  }
  const uint32_t flags = source.ReadLE<uint32_t>();
  if ((flags & ~(kFlagCompressed | kFlagEnciphered)) != 0) {
    throw EWireError("Invalid response type: Newer Brazil DataSnap Server?");
  }
  int index = 0;
  if (flags & kFlagEnciphered) index = static_cast<int>(source.ReadLE<uint32_t>() & 0xFF);
  if (source.Remaining() == 0) return;
  const bool compressed = (flags & kFlagCompressed) != 0;
  MemoryStream work;
  MemoryStream* packed = &source;
  if (index != 0) {
    EnvelopeCipher cipher(index, KeyOrDefault(key_text, default_key));
    std::string payload(source.ReadView(source.Remaining()));
    cipher.Decrypt(payload);
    if (!compressed) {
      dest.Write(payload);
      return;
    }
    work.Write(payload);
    work.Rewind();
    packed = &work;
  } else if (!compressed) {
    dest.CopyRestFrom(source);
    return;
  }
  const int32_t length = packed->ReadLE<int32_t>();
  if (length < 0) throw EReadError();
  const size_t dest_start = dest.Position();
  const ZInflateResult r = ZDecompress(packed->RestView(), dest, static_cast<size_t>(length));
  packed->Seek(packed->Size());
  if (r.produced < static_cast<size_t>(length)) throw EReadError();
  dest.Seek(dest_start);
}

void TROEncryption::Encrypt(MemoryStream& source, MemoryStream& dest) const {
  source.Rewind();
  PackStream(source, dest, EncryptionSendKey, UseCompression, EncryptionMethod, DefaultKey);
}

void TROEncryption::Decrypt(MemoryStream& source, MemoryStream& dest) const {
  MemoryStream plain;
  UnpackStream(source, plain, EncryptionRecvKey, DefaultKey);
  dest.Write(plain.View());
}

}  // namespace orva::wire
