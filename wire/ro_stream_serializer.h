// The binary form of the parameter serializer: fixed-size values
// little-endian straight onto a stream, strings and binaries behind a 32-bit
// length, objects behind an assigned byte.
#ifndef ORVA_WIRE_RO_STREAM_SERIALIZER_H_
#define ORVA_WIRE_RO_STREAM_SERIALIZER_H_

#include "wire/memory_stream.h"
#include "wire/ro_serializer.h"

namespace orva::wire {

class TROStreamSerializer : public TROSerializer {
 public:
  // The stream is not owned; it may be null until SetStorage.
  explicit TROStreamSerializer(MemoryStream* stream = nullptr,
                               const platform::ReaderLimits& limits = {})
      : TROSerializer(limits), stream_(stream) {}
  void SetStorage(MemoryStream* stream) { stream_ = stream; }
  MemoryStream* Storage() const { return stream_; }

 protected:
  void WriteInteger(std::string_view name, TOrdType ord, const void* value) override;
  void WriteInt64(std::string_view name, int64_t value) override;
  void WriteEnumerated(std::string_view name, const TTypeInfo& type, const void* value) override;
  void WriteString(std::string_view name, const std::string& value) override;
  void WriteWideString(std::string_view name, const std::u16string& value) override;
  void WriteDateTime(std::string_view name, double value) override;
  void WriteDouble(std::string_view name, TFloatType flt, const void* value) override;
  void WriteVariant(std::string_view name, const Variant& value) override;
  bool BeginWriteObject(std::string_view name, const TROClassInfo& declared,
                        const TROObject* obj) override;
  void CustomWriteObject(std::string_view name, const TROObject& obj) override;

  void ReadInteger(std::string_view name, TOrdType ord, void* value) override;
  int64_t ReadInt64(std::string_view name) override;
  void ReadEnumerated(std::string_view name, const TTypeInfo& type, void* value) override;
  void ReadString(std::string_view name, std::string& value) override;
  void ReadWideString(std::string_view name, std::u16string& value) override;
  double ReadDateTime(std::string_view name) override;
  void ReadDouble(std::string_view name, TFloatType flt, void* value) override;
  Variant ReadVariant(std::string_view name) override;
  bool BeginReadObject(std::string_view name, const TROClassInfo& declared,
                       TROObjectSlot& ref) override;
  void CustomReadObject(std::string_view name, TROObject& obj) override;

 private:
  MemoryStream& stream() const;
  // Reads a 32-bit length and checks it (times unit bytes) against the whole stream.
  int32_t ReadLength(size_t unit);

  MemoryStream* stream_;
};

}  // namespace orva::wire

#endif  // ORVA_WIRE_RO_STREAM_SERIALIZER_H_
