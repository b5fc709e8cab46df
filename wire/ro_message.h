// The message base of the remote-call layer: names, client ID, the owned
// serializer that reads and writes parameters, and the operations a concrete
// message format implements.
#ifndef ORVA_WIRE_RO_MESSAGE_H_
#define ORVA_WIRE_RO_MESSAGE_H_

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/vocabulary/guid.h"
#include "wire/memory_stream.h"
#include "wire/ro_serializer.h"

namespace orva::wire {

// What a message needs of the transport it is answered on.
class IROTransport {
 public:
  virtual ~IROTransport() = default;
};

class IROHTTPTransport : public IROTransport {
 public:
  virtual void SetContentType(const std::string& content_type) = 0;
};

inline constexpr char kBinaryContentType[] = "application/binary";
inline constexpr char kXmlContentType[] = "text/xml; charset=\"utf-8\"";

enum TMessageType : int { mtRequest = 0, mtResponse = 1, mtEvent = 4 };

class TROMessage {
 public:
  virtual ~TROMessage() = default;
  TROMessage(const TROMessage&) = delete;
  TROMessage& operator=(const TROMessage&) = delete;

  virtual std::string ClassName() const = 0;
  // An object of the same class carrying this one's settings.
  virtual std::unique_ptr<TROMessage> Clone() const = 0;
  // Copies the settings of another message.
  virtual void Assign(const TROMessage& source) = 0;

  // Starts writing a new message of the given type (TMessageType).
  virtual void InitializeMessage(IROTransport* transport, std::string_view interface_name,
                                 std::string_view message_name, int type);
  // The library name is not stored.
  void InitializeLibraryMessage(IROTransport* transport, std::string_view library_name,
                                std::string_view interface_name, std::string_view message_name,
                                int type);
  void InitializeRequestMessage(IROTransport* t, std::string_view lib, std::string_view iface,
                                std::string_view name);
  void InitializeResponseMessage(IROTransport* t, std::string_view lib, std::string_view iface,
                                 std::string_view name);
  void InitializeEventMessage(IROTransport* t, std::string_view lib, std::string_view iface,
                              std::string_view name);
  virtual void PrepareTransport(IROTransport*) {}
  virtual void FinalizeMessage() {}

  const platform::TGUID& ClientID() const { return client_id_; }
  void SetClientID(const platform::TGUID& id) { client_id_ = id; }
  const std::string& InterfaceName() const { return interface_name_; }
  const std::string& MessageName() const { return message_name_; }
  void SetInterfaceName(std::string name) { interface_name_ = std::move(name); }
  void SetMessageName(std::string name) { message_name_ = std::move(name); }

  // The flags byte is for observers only and does not change the encoding.
  void WriteParameter(std::string_view name, const TTypeInfo& type, uint8_t flags,
                      const void* value);
  void ReadParameter(std::string_view name, const TTypeInfo& type, uint8_t flags, void* value);
  template <class T>
  void WriteParam(std::string_view name, const T& v) {
    Serializer().WriteValue(name, v);
  }
  // Writes a binary parameter as WriteParam does; a message may take the
  // bytes over instead of copying them (a result set is the largest thing
  // a reply holds), leaving v empty.
  virtual void WriteParamTaking(std::string_view name, TROPtr<Binary>& v) { WriteParam(name, v); }
  template <class T>
  void ReadParam(std::string_view name, T& v) {
    Serializer().ReadValue(name, v);
  }

  // Writes header and body to dest and leaves dest at position 0.
  virtual void WriteToStream(MemoryStream& dest) = 0;
  // Reads a message from src's position; src is left rewound. A message of
  // kind exception is raised as the error it describes.
  virtual void ReadFromStream(MemoryStream& src) = 0;
  // The same, taking the stream over instead of copying it.
  virtual void ReadFromOwnedStream(std::unique_ptr<MemoryStream> src);
  // Writes an exception message for e to dest.
  virtual void WriteException(MemoryStream& dest, const std::exception& e) = 0;
  // The type of the message read: always 0.
  int MessageType() const { return 0; }
  virtual void ReleaseBody() {}

  // The service description, from the RODL reader when one is set.
  void SetRODLReader(std::function<std::string()> reader) { rodl_reader_ = std::move(reader); }
  void WriteServiceDescription(MemoryStream& dest, std::string_view embedded) const;

 protected:
  TROMessage() : client_id_(platform::NewGuid()) {}
  // For clones, which take the source's id until a message read sets its own.
  explicit TROMessage(const platform::TGUID& client_id) : client_id_(client_id) {}
  // Creates the serializer; called once by the concrete constructor.
  void InitObject() { serializer_ = CreateSerializer(); }
  virtual std::unique_ptr<TROSerializer> CreateSerializer() = 0;
  // Reads an exception body and builds the error.
  virtual std::exception_ptr ReadException() = 0;
  TROSerializer& Serializer() { return *serializer_; }

 private:
  std::unique_ptr<TROSerializer> serializer_;
  std::string interface_name_;
  std::string message_name_;
  platform::TGUID client_id_;
  std::function<std::string()> rodl_reader_;
};

}  // namespace orva::wire

#endif  // ORVA_WIRE_RO_MESSAGE_H_
