/*
 * Reads and writes the binary message format: a fixed header with the magic, a compressed flag and
 * the client ID, then a body that opens with the interface and message names. The body is sent
 * plain, zlib-compressed as a whole, or, when a binary was taken as the last parameter, as a
 * deflate of the bytes in front of it joined to pieces that its PieceDeflater already deflated.
 * Reading inflates a compressed body within the inflated-size limit, or else takes or copies the
 * source; an exception message is read back and rethrown.
 */
#include "wire/ro_bin_message.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "wire/deflating_binary.h"
#include "wire/ro_exception.h"
#include "wire/ro_stream_serializer.h"
#include "wire/uROBinaryHelpers.h"
#include "wire/zlib_stream.h"

namespace orva::wire {
namespace {

constexpr char kMagic[] = "RO107";
// What a result set's body typically inflates by.
constexpr size_t kTypicalRatio = 6;

}  // namespace

TBinHeader::TBinHeader() {
  // Only the magic is written here; IsValid compares these same five bytes.
  std::memcpy(bytes_.data(), kMagic, 5);
}

TBinHeader TBinHeader::CreateFromStream(MemoryStream& s) {
  TBinHeader h;
  s.ReadBuffer(h.bytes_.data(), kSize);
  return h;
}

bool TBinHeader::IsValid() const {
  return std::memcmp(bytes_.data(), kMagic, 5) == 0;
}

void TBinHeader::SetCompressed(bool on) {
  // Bit 0 of byte 5 is the compressed flag; the other bits of that byte are kept.
  bytes_[5] = static_cast<uint8_t>(on ? (bytes_[5] | 1) : (bytes_[5] & ~1));
}

platform::TGUID TBinHeader::ClientID() const {
  std::array<uint8_t, 16> id;
  // The client ID occupies the 16 bytes starting at offset 12.
  std::memcpy(id.data(), bytes_.data() + 12, id.size());
  return platform::GuidFromBytes(id);
}

void TBinHeader::SetClientID(const platform::TGUID& id) {
  const std::array<uint8_t, 16> bytes = platform::GuidToBytes(id);
  std::memcpy(bytes_.data() + 12, bytes.data(), bytes.size());
}

TROBinMessage::TROBinMessage(const platform::ReaderLimits& limits) : limits_(limits) {
  InitObject();
}

TROBinMessage::TROBinMessage(const platform::TGUID& client_id, const platform::ReaderLimits& limits)
    : TROMessage(client_id), limits_(limits) {
  InitObject();
}

std::unique_ptr<TROMessage> TROBinMessage::Clone() const {
  // The clone gets the same client ID and limits, then Assign copies the compression settings.
  std::unique_ptr<TROBinMessage> m(new TROBinMessage(ClientID(), limits_));
  m->Assign(*this);
  return m;
}

void TROBinMessage::Assign(const TROMessage& source) {
  const auto* bin = dynamic_cast<const TROBinMessage*>(&source);
  if (bin == nullptr) {
    throw EROException("Cannot Assign a " + source.ClassName() + " t a " + ClassName());
  }
  // Only the compression settings and limits are copied, not the body or the names.
  use_compression_ = bin->use_compression_;
  min_size_for_compression_ = bin->min_size_for_compression_;
  SetLimits(bin->limits_);
}

void TROBinMessage::SetLimits(const platform::ReaderLimits& limits) {
  limits_ = limits;
  // The serializer keeps its own copy of the limits, so both must be set.
  Serializer().SetLimits(limits);
}

std::unique_ptr<TROSerializer> TROBinMessage::CreateSerializer() {
  return std::make_unique<TROStreamSerializer>(nullptr, limits_);
}

void TROBinMessage::SetBody(std::unique_ptr<MemoryStream> body) {
  body_ = std::move(body);
  // Pieces deflated for the previous body no longer match, so they are dropped with it.
  deflated_.reset();
  static_cast<TROStreamSerializer&>(Serializer()).SetStorage(body_.get());
}

void TROBinMessage::NewBody() {
  SetBody(std::make_unique<MemoryStream>());
}

void TROBinMessage::PrepareTransport(IROTransport* transport) {
  if (auto* http = dynamic_cast<IROHTTPTransport*>(transport)) {
    http->SetContentType(kBinaryContentType);
  }
}

void TROBinMessage::InitializeMessage(IROTransport* transport, std::string_view interface_name,
                                      std::string_view message_name, int type) {
  TROMessage::InitializeMessage(transport, interface_name, message_name, type);
  PrepareTransport(transport);
  NewBody();
  message_type_ = type;
  // These two strings open every message or event body, and Load reads them back in this order.
  WriteStreamString(*body_, InterfaceName());
  WriteStreamString(*body_, MessageName());
}

void TROBinMessage::SaveMessageStream(MemoryStream& dest, uint8_t kind) {
  const std::string_view body = body_ ? body_->View() : std::string_view();
  TBinHeader header;
  // The compressed flag is set when the body reaches the minimum: a 100-byte body compresses with
  // a minimum of 100 but not with a minimum of 101.
  header.SetMessageKind(kind);
  // A negative minimum compresses every body.
  header.SetCompressed(use_compression_ &&
                       static_cast<int64_t>(body.size()) >= min_size_for_compression_);
  header.SetClientID(ClientID());
  header.WriteHeader(dest);
  // The pieced path needs a taken binary whose length DeflatingBinary::Serves accepts; otherwise
  // the whole body is deflated in one pass.
  if (header.Compressed() && deflated_ && DeflatingBinary::Serves(body.size() - deflated_from_)) {
    // The bytes in front of the binary, then its pieces: one zlib stream.
    WriteZlibHeader(Z_DEFAULT_COMPRESSION, dest);
    std::string head;
    uint32_t adler =
        DeflateRawPiece({}, body.substr(0, deflated_from_), Z_DEFAULT_COMPRESSION, false, head);
    dest.Write(head);
    const std::string_view raw = body.substr(deflated_from_);
    adler = AdlerCombine(adler, deflated_->WriteDeflated(raw, dest), raw.size());
    // An empty last block (fixed codes) ends the deflate stream.
    dest.WriteByte(0x03);
    dest.WriteByte(0x00);
    WriteAdler(adler, dest);
  } else if (header.Compressed()) {
    ZCompress(body, Z_DEFAULT_COMPRESSION, dest);
  } else {
    dest.Write(body);
  }
  // Rewound so that the caller reads the message from its start.
  dest.Rewind();
}

void TROBinMessage::WriteToStream(MemoryStream& dest) {
  // Events get their own kind in the header; every other type goes out as a message.
  SaveMessageStream(dest, message_type_ == mtEvent ? bmkEvent : bmkMessage);
}

void TROBinMessage::ReadFromStream(MemoryStream& src) {
  Load(src, nullptr);
  src.Rewind();
}

void TROBinMessage::ReadFromOwnedStream(std::unique_ptr<MemoryStream> src) {
  MemoryStream& s = *src;
  Load(s, std::move(src));
}

void TROBinMessage::Load(MemoryStream& src, std::unique_ptr<MemoryStream> owned) {
  // The old body and names are cleared first, so a failed read leaves none of them behind.
  ReleaseBody();
  SetInterfaceName({});
  SetMessageName({});
  const size_t start = src.Position();
  const TBinHeader header = TBinHeader::CreateFromStream(src);
  if (!header.IsValid()) {
    throw EROException("Invalid binary header. Either incompatible or not a binary message.");
  }
  SetClientID(header.ClientID());
  if (header.Compressed()) {
    // A bad body is a compression error here (the envelope's reader raises
    // decompression errors); the class name travels in the exception reply.
    auto body = std::make_unique<MemoryStream>();
    // Example: with 1000 compressed bytes left and a 1 GiB limit, min(1000, limit / 6) * 6
    // reserves 6000 bytes; the cap keeps the reservation near the limit.
    const size_t max_inflated = limits_.inflated_body_size;
    ZInflateResult r;
    try {
      // One byte past the limit tells a body at the limit from a larger one.
      // The body states no length: room for a typical ratio is reserved.
      r = ZDecompress(src.RestView(), *body, max_inflated + 1,
                      std::min(src.Remaining(), max_inflated / kTypicalRatio) * kTypicalRatio,
                      nullptr, limits_);
    } catch (const EDecompressionError& e) {
      throw ECompressionError(e.what());
    }
    if (r.produced > max_inflated) {
      throw ECompressionError("Compressed message body is larger than " +
                              std::to_string(max_inflated) + " bytes");
    }
    // Input that ends before the deflate stream does is reported as zlib's buffer error.
    if (!r.stream_end) throw ECompressionError(zError(Z_BUF_ERROR));
    body->Rewind();
    SetBody(std::move(body));
  } else if (owned) {
    // An owned plain source becomes the body as it is, with its position already past the header.
    SetBody(std::move(owned));
  } else {
    SetBody(std::make_unique<MemoryStream>(std::string(src.View())));
    // The copy holds the whole source, so the position must skip to just after the header at the
    // point where the source started.
    body_->Seek(start + TBinHeader::kSize);
  }
  switch (header.MessageKind()) {
    case bmkMessage:
    case bmkEvent:
      SetInterfaceName(ReadStreamString(*body_, limits_.name_length));
      SetMessageName(ReadStreamString(*body_, limits_.name_length));
      break;
    case bmkException:
      // The exception's class, text and fields are read from the body and rethrown, so nothing
      // further is loaded.
      std::rethrow_exception(ReadException());
    default:
      // Other kinds carry no names to read.
      break;
  }
}

void TROBinMessage::WriteParamTaking(std::string_view name, TROPtr<Binary>& v) {
  // The shortcut needs a binary and a body written up to its end; otherwise the binary is written
  // like any other parameter.
  if (!v || !body_ || body_->Position() != body_->Size()) {
    TROMessage::WriteParamTaking(name, v);
    return;
  }
  // The stream serializer's encoding of a binary (1, the 32-bit length, the
  // bytes), with the body so far put in front of the bytes: in place when
  // their buffer has room, as it usually has after growing by doubling.
  MemoryStream head;
  head.Write(body_->View());
  head.WriteByte(1);
  head.WriteLE(static_cast<int32_t>(v->Size()));
  // Settled: its pieces read the bytes moved below.
  std::unique_ptr<PieceDeflater> deflated = v->ReleaseDeflater();
  std::string bytes = v->Release();
  v.reset();
  bytes.insert(0, head.View());
  auto body = std::make_unique<MemoryStream>(std::move(bytes));
  body->Seek(body->Size());
  SetBody(std::move(body));
  // Set after SetBody, because SetBody resets deflated_. deflated_from_ marks where the binary's
  // bytes begin in the new body, the offset at which SaveMessageStream splits it.
  deflated_ = std::move(deflated);
  deflated_from_ = head.Size();
}

std::exception_ptr TROBinMessage::ReadException() {
  // Read in the same order that WriteException writes them.
  const std::string class_name = ReadStreamString(*body_, limits_.name_length);
  const std::string text = ReadStreamString(*body_, limits_.exception_text_length);
  return CreateServerException(class_name, text, Serializer());
}

void TROBinMessage::WriteException(MemoryStream& dest, const std::exception& e) {
  NewBody();
  // The reply body replaces whatever body the message held; the class name and text come first.
  WriteStreamString(*body_, ErrorClassName(e));
  WriteStreamString(*body_, e.what());
  // Only an EROException carries fields, which are written after the two strings.
  if (const auto* ro = dynamic_cast<const EROException*>(&e)) {
    TROStreamSerializer fields(body_.get());
    fields.WriteObject("ROException", ro->ClassInfo(), ro);
  }
  SaveMessageStream(dest, bmkException);
}

}  // namespace orva::wire
