/*
 * Forwards binary-message requests to the request handler under a shared lock, and passes the
 * body-size limit on to the message when it is a binary message.
 */
#include "wire/rpc_dispatcher.h"

#include "wire/ro_bin_message.h"

namespace orva::wire {

TROMessageDispatcher::TROMessageDispatcher(std::unique_ptr<TROMessage> message_component,
                                           std::string rodl)
    : component_(std::move(message_component)),
      handler_(*component_, factories_, std::move(rodl), &envelope_) {}

void TROMessageDispatcher::SetMaxBodySize(size_t bytes) {
  // For any other message type the call does nothing.
  if (auto* bin = dynamic_cast<TROBinMessage*>(component_.get())) {
    bin->SetMaxInflatedSize(bytes);
  }
}

http::HttpReply TROMessageDispatcher::HandleBin(std::string body, const std::string& client) {
  // A shared hold lets requests run concurrently but never alongside a holder of ExclusiveLock.
  std::shared_lock<std::shared_mutex> lock(mu_);
  return handler_.Handle(std::move(body), client);
}

}  // namespace orva::wire
