// The binary message: the 28-byte header TBinHeader followed by the body,
// which is zlib-compressed from MinSizeForCompression bytes on.
#ifndef ORVA_WIRE_RO_BIN_MESSAGE_H_
#define ORVA_WIRE_RO_BIN_MESSAGE_H_

#include <array>
#include <cstdint>
#include <memory>

#include "platform/vocabulary/reader_limits.h"
#include "wire/piece_deflater.h"
#include "wire/ro_message.h"

namespace orva::wire {

enum TBinMessageKind : uint8_t { bmkMessage = 0, bmkException = 1, bmkEvent = 2 };

// "RO107", the flags byte, the kind byte, five zero bytes, the client ID.
class TBinHeader {
 public:
  static constexpr size_t kSize = 28;

  // Zero-filled with the magic set.
  TBinHeader();
  // Reads 28 bytes ("Stream read error" when fewer are left); check IsValid.
  static TBinHeader CreateFromStream(MemoryStream& s);

  bool IsValid() const;
  uint8_t MessageKind() const { return bytes_[6]; }
  void SetMessageKind(uint8_t kind) { bytes_[6] = kind; }
  bool Compressed() const { return (bytes_[5] & 1) != 0; }
  void SetCompressed(bool on);
  platform::TGUID ClientID() const;
  void SetClientID(const platform::TGUID& id);
  void WriteHeader(MemoryStream& s) const { s.Write(bytes_.data(), bytes_.size()); }
  const std::array<uint8_t, kSize>& bytes() const { return bytes_; }

 private:
  std::array<uint8_t, kSize> bytes_{};
};

class TROBinMessage : public TROMessage {
 public:
  // limits: what it reads at most, its body's parameters included.
  explicit TROBinMessage(const platform::ReaderLimits& limits = {});

  std::string ClassName() const override { return "TROBinMessage"; }
  // A copy of the settings (see Assign) and of the client id; a server
  // clones a message for every request, and a new id would be replaced by
  // the request's at once.
  std::unique_ptr<TROMessage> Clone() const override;
  // Copies UseCompression, MinSizeForCompression and the reader limits;
  // fails with "Cannot Assign a %s t a %s" for any other message class.
  void Assign(const TROMessage& source) override;

  bool UseCompression() const { return use_compression_; }
  void SetUseCompression(bool on) { use_compression_ = on; }
  void SetMinSizeForCompression(int32_t n) { min_size_for_compression_ = n; }
  // Largest body a compressed message may inflate to (its limits'
  // inflated_body_size); a larger one is refused, so a small hostile body
  // cannot claim unbounded memory.
  void SetMaxInflatedSize(size_t n) { limits_.inflated_body_size = n; }
  const platform::ReaderLimits& Limits() const { return limits_; }
  void SetLimits(const platform::ReaderLimits& limits);

  void InitializeMessage(IROTransport* transport, std::string_view interface_name,
                         std::string_view message_name, int type) override;
  void PrepareTransport(IROTransport* transport) override;
  void WriteToStream(MemoryStream& dest) override;
  void ReadFromStream(MemoryStream& src) override;
  void ReadFromOwnedStream(std::unique_ptr<MemoryStream> src) override;
  void WriteException(MemoryStream& dest, const std::exception& e) override;
  void WriteParamTaking(std::string_view name, TROPtr<Binary>& v) override;
  void ReleaseBody() override {
    body_.reset();
    deflated_.reset();
  }

  // The body being read or written (null when released).
  const MemoryStream* Body() const { return body_.get(); }

 protected:
  std::unique_ptr<TROSerializer> CreateSerializer() override;
  std::exception_ptr ReadException() override;

 private:
  TROBinMessage(const platform::TGUID& client_id, const platform::ReaderLimits& limits);
  void NewBody();
  void SaveMessageStream(MemoryStream& dest, uint8_t kind);
  // Reads from src (at its position) and takes the body over when owned.
  void Load(MemoryStream& src, std::unique_ptr<MemoryStream> owned);
  void SetBody(std::unique_ptr<MemoryStream> body);

  // What CreateSerializer hands on, set before the constructor calls it.
  platform::ReaderLimits limits_;
  std::unique_ptr<MemoryStream> body_;
  // The pieces of a binary taken whole into the body, deflated while it was
  // written: its bytes start at deflated_from_ and run to the body's end.
  std::unique_ptr<PieceDeflater> deflated_;
  size_t deflated_from_ = 0;
  bool use_compression_ = true;
  int32_t min_size_for_compression_ = 4096;
  int message_type_ = mtRequest;
};

}  // namespace orva::wire

#endif  // ORVA_WIRE_RO_BIN_MESSAGE_H_
