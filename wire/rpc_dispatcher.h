// The "Bin" handler of the HTTP server: it owns the configured message, the
// envelope and the services' class factories, and hands each request to the
// wire's request handler (envelope, message, class factory by interface
// name; see ro_class_factory.h for the rest of the way) under the lock that
// a settings reload takes alone.
#ifndef ORVA_WIRE_RPC_DISPATCHER_H_
#define ORVA_WIRE_RPC_DISPATCHER_H_

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "platform/http/http_server.h"
#include "wire/ro_bin_server.h"
#include "wire/ro_class_factory.h"
#include "wire/ro_message.h"
#include "wire/uROEncryption.h"

namespace orva::wire {

class TROMessageDispatcher : public http::BinHandler {
 public:
  // message_component: the configured message, cloned for every call.
  // rodl: the service description for empty requests.
  TROMessageDispatcher(std::unique_ptr<TROMessage> message_component, std::string rodl);
  TROMessageDispatcher(const TROMessageDispatcher&) = delete;
  TROMessageDispatcher& operator=(const TROMessageDispatcher&) = delete;

  // Precondition: called before requests arrive, or under ExclusiveLock.
  void RegisterClassFactory(std::unique_ptr<const TROClassFactory> factory) {
    factories_.Register(std::move(factory));
  }
  void SetEnvelope(TROEncryption envelope) { envelope_ = std::move(envelope); }
  // The largest message body a compressed request may inflate to.
  // Precondition: as for RegisterClassFactory.
  void SetMaxBodySize(size_t bytes);
  const TROEncryption& envelope() const { return envelope_; }
  // Told of every request refused before its message is read.
  // Precondition: as for RegisterClassFactory.
  void SetRefusalObserver(TRORefusalObserver observer) {
    handler_.SetRefusalObserver(std::move(observer));
  }

  // Every call runs under a shared hold of this lock; the holder of the
  // exclusive hold (the settings reload) runs alone.
  std::unique_lock<std::shared_mutex> ExclusiveLock() {
    return std::unique_lock<std::shared_mutex>(mu_);
  }

  http::HttpReply HandleBin(std::string body, const std::string& client) override;

 private:
  std::unique_ptr<TROMessage> component_;
  TROEncryption envelope_;
  TROClassFactoryList factories_;
  TROBinRequestHandler handler_;
  std::shared_mutex mu_;
};

}  // namespace orva::wire

#endif  // ORVA_WIRE_RPC_DISPATCHER_H_
