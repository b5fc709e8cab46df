/*
 * Implements the client proxy by reusing one message object for each call. A Call opens the
 * request in its constructor, writes parameters, finalizes and dispatches in Send, reads the
 * reply, and releases the body in its destructor, also when an exception leaves early. Send<Op>
 * walks Op::kParams alongside the caller's arguments: in-parameters are written before dispatch,
 * and "Result" is read before the out-parameters afterwards. The dispatch is either PostOverHttp,
 * which wraps the message in the envelope and posts it, or a function given by a test. Every
 * operation method is generated by macro and forwards to Send.
 */
#include "dataservice/rpc/service_proxy.h"

#include <tuple>
#include <type_traits>
#include <utility>

namespace orva::dataservice::rpc {

using wire::MemoryStream;

// One request: started in the constructor, its body released in the destructor.
class TOrvaDataservice_Proxy::Call {
 public:
  Call(TOrvaDataservice_Proxy& proxy, std::string_view operation) : p_(proxy) {
    p_.message_->InitializeRequestMessage(nullptr, kLibraryName, kServiceName, operation);
  }
  // Runs on every exit from a call, including a throw from dispatch or from a read.
  ~Call() { p_.message_->ReleaseBody(); }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  template <class T>
  Call& In(std::string_view name, const T& value) {
    p_.message_->WriteParam(name, value);
    return *this;
  }
  // An object the caller keeps; null writes "no object".
  template <class T>
  Call& Obj(std::string_view name, const T* obj) {
    // The const_cast is needed because the slot takes a mutable pointer. Unown is declared after
    // the slot, so its destructor runs first and takes the object back out, and the slot never
    // destroys the caller's object, even if WriteParameter throws.
    wire::TROObjectSlot slot(const_cast<T*>(obj));
    struct Unown {
      wire::TROObjectSlot& s;
      ~Unown() { (void)s.release(); }
    } unown{slot};
    p_.message_->WriteParameter(name, T::StaticClassInfo().type_info(), 0, &slot);
    return *this;
  }

  // An in-parameter as the request carries it: a value, or an object the
  // caller keeps. Out-parameters are not written.
  template <class T, Direction D, class A>
  void Put(const Param<T, D>& p, const A& arg) {
    // Pointer arguments to in-parameters go out as objects, other in-arguments as values;
    // out-parameters write nothing.
    if constexpr (D == Direction::kIn && std::is_pointer_v<A>) {
      Obj(p.name, arg);
    } else if constexpr (D == Direction::kIn) {
      In(p.name, arg);
    }
  }
  // An out-parameter from the reply.
  template <class T, Direction D, class A>
  void Take(const Param<T, D>& p, A& arg) {
    // Reads into the parameter's value type, then assigns it to the caller's variable.
    if constexpr (D == Direction::kOut) arg = Out<typename T::Value>(p.name);
  }

  Call& Send() {
    p_.message_->FinalizeMessage();
    // The dispatch reads the reply back into this same message, which the following reads then
    // use.
    p_.dispatch_(*p_.message_);
    return *this;
  }

  template <class T>
  T Out(std::string_view name) {
    // The value is value-initialized, so a read that fills nothing gives zero or empty.
    T v{};
    p_.message_->ReadParam(name, v);
    return v;
  }
  template <class T>
  T Result() {
    return Out<T>("Result");
  }

 private:
  TOrvaDataservice_Proxy& p_;
};

TOrvaDataservice_Proxy::TOrvaDataservice_Proxy(std::string url, wire::TROEncryption envelope)
    : channel_(std::make_unique<http::HttpClientChannel>(std::move(url))),
      envelope_(std::move(envelope)),
      message_(std::make_unique<wire::TROBinMessage>()),
      dispatch_([this](wire::TROMessage& m) { PostOverHttp(m); }) {
  RegisterOrvaDataServerLibTypes();
}

TOrvaDataservice_Proxy::TOrvaDataservice_Proxy(std::unique_ptr<wire::TROMessage> message,
                                               Dispatch dispatch)
    : message_(std::move(message)), dispatch_(std::move(dispatch)) {
  RegisterOrvaDataServerLibTypes();
}

void TOrvaDataservice_Proxy::PostOverHttp(wire::TROMessage& message) {
  MemoryStream raw;
  message.WriteToStream(raw);
  MemoryStream wrapped;
  // The message is encrypted only when a method is set; otherwise it is copied across unchanged.
  // The reply is always passed through Decrypt.
  if (envelope_.EncryptionMethod != wire::tetNone) {
    envelope_.Encrypt(raw, wrapped);
  } else {
    wrapped.CopyRestFrom(raw);
  }
  http::HttpReply reply = channel_->Post(wrapped.data());
  last_status_ = reply.status;
  MemoryStream in(std::move(reply.body));
  auto plain = std::make_unique<MemoryStream>();
  envelope_.Decrypt(in, *plain);
  plain->Rewind();
  // A reply whose first five bytes are not "RO107" is not a message. The whole body, for example
  // an HTTP 500 error page, is raised with the status.
  if (plain->View().substr(0, 5) != "RO107") {
    throw EROServerReplyError(reply.status, std::string(plain->View()));
  }
  // The stream's ownership passes to the message.
  message.ReadFromOwnedStream(std::move(plain));  // raises the server's error
}

TOrvaDataservice_Proxy::~TOrvaDataservice_Proxy() = default;

void TOrvaDataservice_Proxy::CallByName(std::string_view operation,
                                        const std::function<void(wire::TROMessage&)>& write,
                                        const std::function<void(wire::TROMessage&)>& read) {
  // The request is opened before write runs; Call's destructor releases the body after read.
  Call c(*this, operation);
  write(*message_);
  c.Send();
  read(*message_);
}

template <class Op, class... Args>
typename Op::Result::Value TOrvaDataservice_Proxy::Send(Args&... args) {
  using Result = typename Op::Result::Value;
  Call c(*this, Op::kName);
  auto each = [&](auto f) {
    // index_sequence_for pairs the I-th argument with the I-th entry of Op::kParams; the comma
    // fold applies f left to right, so parameters are handled in described order. If kParams has
    // fewer entries than there are arguments, std::get does not compile.
    [&]<size_t... I>(std::index_sequence<I...>) {
      (f(std::get<I>(Op::kParams), args), ...);
    }
    (std::index_sequence_for<Args...>{});
  };
  each([&](const auto& p, auto& arg) { c.Put(p, arg); });
  c.Send();
  if constexpr (std::is_void_v<Result>) {
    each([&](const auto& p, auto& arg) { c.Take(p, arg); });
  } else {
    // "Result" comes before the out-parameters.
    Result r = c.Result<Result>();
    each([&](const auto& p, auto& arg) { c.Take(p, arg); });
    return r;
  }
}

// Expands to one method per operation, each forwarding its arguments to Send with that operation's
// tag.
#define ORVA_RPC_DEFINE_CALL(Name, Result, Uid, Doc, ...)                \
  ORVA_RPC_TYPE(Result)::Value TOrvaDataservice_Proxy::Name(             \
      ORVA_RPC_MAP(ORVA_RPC_ARG, __VA_ARGS__)) {                         \
    return Send<op::Name>(ORVA_RPC_MAP(ORVA_RPC_ARG_NAME, __VA_ARGS__)); \
  }
ORVA_RPC_OPERATIONS(ORVA_RPC_DEFINE_CALL)
#undef ORVA_RPC_DEFINE_CALL

}  // namespace orva::dataservice::rpc
