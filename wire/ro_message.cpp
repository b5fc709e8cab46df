/*
 * Base message behaviour: every Initialize* call funnels through InitializeLibraryMessage to
 * InitializeMessage, which keeps only the interface and message names, dropping the library name,
 * transport and type. Parameters go straight to the serializer, and the service description comes
 * from the reader when one is set.
 */
#include "wire/ro_message.h"

namespace orva::wire {

void TROMessage::InitializeMessage(IROTransport*, std::string_view interface_name,
                                   std::string_view message_name, int) {
  // The type argument is ignored here; only the names are kept for MessageName and InterfaceName.
  interface_name_ = interface_name;
  message_name_ = message_name;
}

void TROMessage::InitializeLibraryMessage(IROTransport* transport, std::string_view,
                                          std::string_view interface_name,
                                          std::string_view message_name, int type) {
  InitializeMessage(transport, interface_name, message_name, type);
}

void TROMessage::InitializeRequestMessage(IROTransport* t, std::string_view lib,
                                          std::string_view iface, std::string_view name) {
  InitializeLibraryMessage(t, lib, iface, name, mtRequest);
}

void TROMessage::InitializeResponseMessage(IROTransport* t, std::string_view lib,
                                           std::string_view iface, std::string_view name) {
  InitializeLibraryMessage(t, lib, iface, name, mtResponse);
}

void TROMessage::InitializeEventMessage(IROTransport* t, std::string_view lib,
                                        std::string_view iface, std::string_view name) {
  InitializeLibraryMessage(t, lib, iface, name, mtEvent);
}

void TROMessage::WriteParameter(std::string_view name, const TTypeInfo& type, uint8_t,
                                const void* value) {
  // serializer_ is dereferenced unchecked, so it must be set before any parameter is written or
  // read; the flags byte is unused.
  serializer_->Write(name, type, value);
}

void TROMessage::ReadParameter(std::string_view name, const TTypeInfo& type, uint8_t, void* value) {
  serializer_->Read(name, type, value);
}

void TROMessage::ReadFromOwnedStream(std::unique_ptr<MemoryStream> src) {
  ReadFromStream(*src);
}

void TROMessage::WriteServiceDescription(MemoryStream& dest, std::string_view embedded) const {
  // A set reader replaces the embedded description entirely, as the test's "<from reader/>" reply
  // shows.
  if (rodl_reader_) {
    dest.Write(rodl_reader_());
  } else {
    dest.Write(embedded);
  }
}

}  // namespace orva::wire
