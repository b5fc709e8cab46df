#include "wire/rpc_dispatcher.h"

#include "wire/ro_exception.h"

namespace orva {

namespace {

// Deactivates a service object when the call leaves, however it leaves.
class ActivationScope {
 public:
  explicit ActivationScope(TRORemoteService& s) : s_(s) { s_.Activate(); }
  ~ActivationScope() {
    try {
      s_.Deactivate();
    } catch (...) {
    }
  }
  ActivationScope(const ActivationScope&) = delete;
  ActivationScope& operator=(const ActivationScope&) = delete;

 private:
  TRORemoteService& s_;
};

}  // namespace

TROMessageDispatcher::TROMessageDispatcher(std::unique_ptr<wire::TROMessage> message_component,
                                           std::string rodl)
    : component_(std::move(message_component)),
      handler_(*component_, factories_, std::move(rodl), &envelope_) {}

void TROMessageDispatcher::RegisterClassFactory(TROClassFactory factory) {
  factories_.Register(
      factory.interface_name, [factory](wire::TROMessage& message, wire::IROTransport* transport) {
        if (!factory.invoker->HasMethod(message.MessageName())) {
          throw wire::EROException("Unknown method " + message.MessageName() + " for interface " +
                                   message.InterfaceName());
        }
        std::unique_ptr<TRORemoteService> service = factory.create ? factory.create() : nullptr;
        if (!service) {
          throw wire::EROException("Class factory did not return an instance of \"" +
                                   message.InterfaceName() + "\"");
        }
        ActivationScope active(*service);
        factory.invoker->Invoke(*service, message, transport);
      });
}

HttpReply TROMessageDispatcher::HandleBin(std::string body) {
  std::shared_lock<std::shared_mutex> lock(mu_);
  wire::TROHttpReply r = handler_.Handle(std::move(body));
  return {static_cast<unsigned>(r.status), r.content_type, std::move(r.body)};
}

}  // namespace orva
