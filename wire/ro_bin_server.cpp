#include "wire/ro_bin_server.h"

#include <memory>
#include <optional>
#include <string_view>

#include "platform/concurrency/call_context.h"
#include "platform/http/body_budget.h"
#include "wire/ro_exception.h"

namespace orva::wire {
namespace {

// Collects what the message sets on the HTTP reply.
class ReplyTransport : public IROHTTPTransport {
 public:
  void SetContentType(const std::string& content_type) override { content_type_ = content_type; }
  const std::string& content_type() const { return content_type_; }

 private:
  std::string content_type_;
};

// A reply holding only the bare text of an error.
http::HttpReply BareError(const std::exception& e) {
  http::HttpReply r;
  r.body = *e.what() != '\0' ? e.what() : "Unhandled exception";
  r.status = 500;
  return r;
}

bool AsksForDescription(const std::string& body) {
  return body.empty() || body.size() == kDescriptionRequestSize;
}

bool IsProbe(const std::string& body) {
  return body.size() == kProbeRequestSize;
}

}  // namespace

TROBinRequestHandler::TROBinRequestHandler(const TROMessage& component,
                                           const TROClassFactoryList& factories,
                                           std::string service_description,
                                           const TROEncryption* encryption)
    : component_(component),
      factories_(factories),
      service_description_(std::move(service_description)),
      encryption_(encryption) {}

http::HttpReply TROBinRequestHandler::Handle(std::string body, const std::string& client) const {
  if (encryption_ == nullptr || encryption_->EncryptionMethod == tetNone) {
    return HandleMessage(std::move(body));
  }
  // answer: the reply's text when it is not the refusal's own.
  const auto refuse = [&](TRORefusal why, const std::string& detail, std::string_view answer = {}) {
    if (on_refused_) on_refused_(client, why, detail);
    http::HttpReply r;
    r.body = !answer.empty()                     ? answer
             : why == TRORefusal::kNotEnciphered ? kNotEncipheredText
                                                 : kCannotUnwrapText;
    r.status = 500;
    return r;
  };
  // What the clear header holds tells nothing deciphered: refused in the
  // envelope's own words, before the rule on enciphered requests.
  if (const std::string_view header = EnvelopeHeaderRefusal(body); !header.empty()) {
    return refuse(TRORefusal::kCannotUnwrap, std::string(header), header);
  }
  // The description and the probe call no operation: open to all.
  const bool open_to_all = AsksForDescription(body) || IsProbe(body);
  if (encryption_->RequireEnciphered && !open_to_all && !IsEncipheredEnvelope(body)) {
    return refuse(TRORefusal::kNotEnciphered, "the request is not enciphered");
  }
  std::string plain_body;
  // What the unwrapped message takes is held against the requests' memory
  // until the call is answered.
  std::optional<http::BodyLease> memory;
  if (IsEnvelope(body)) {
    try {
      MemoryStream wrapped(std::move(body));
      MemoryStream plain;
      if (http::BodyBudget* budget = http::RequestMemoryScope::Current()) memory.emplace(*budget);
      encryption_->Decrypt(wrapped, plain, memory ? &*memory : nullptr);
      plain_body = plain.Release();
    } catch (const std::exception& e) {
      return refuse(TRORefusal::kCannotUnwrap, e.what());
    }
  } else {
    plain_body = std::move(body);  // a bare message goes on as it came, uncopied
  }
  try {
    http::HttpReply reply = HandleMessage(std::move(plain_body));
    MemoryStream reply_plain(std::move(reply.body));
    MemoryStream reply_wrapped;
    encryption_->Encrypt(reply_plain, reply_wrapped);
    reply.body = reply_wrapped.Release();
    return reply;
  } catch (const std::exception& e) {
    return BareError(e);
  }
}

http::HttpReply TROBinRequestHandler::HandleMessage(std::string body) const {
  http::HttpReply reply;
  if (AsksForDescription(body)) {
    MemoryStream out;
    component_.WriteServiceDescription(out, service_description_);
    reply.body = out.Release();
    reply.content_type = kXmlContentType;
    return reply;
  }
  if (IsProbe(body)) {
    reply.body = "PROBEDOK";
    reply.content_type = kBinaryContentType;
    reply.status = 500;
    return reply;
  }
  std::unique_ptr<TROMessage> msg = component_.Clone();
  ReplyTransport transport;
  MemoryStream response;
  try {
    // The message takes the request as its body: no second copy of it.
    msg->ReadFromOwnedStream(std::make_unique<MemoryStream>(std::move(body)));
    if (msg->InterfaceName().empty()) {
      throw EROException("The message does not have an interface name");
    }
    if (msg->MessageName().empty()) throw EROException("The message does not have a name");
    if (auto call = platform::CurrentCancelToken()) {
      call->SetCall(msg->InterfaceName() + "." + msg->MessageName());
    }
    const TROClassFactory* factory = factories_.Find(msg->InterfaceName());
    if (factory == nullptr) {
      throw EROException("Class factory for interface " + msg->InterfaceName() + " not found");
    }
    factory->Invoke(*msg, &transport);
    msg->WriteToStream(response);
    msg->ReleaseBody();  // the reply holds it now, compressed
  } catch (const std::exception& e) {
    try {
      response.Clear();
      // A call cancelled because its client went fails with whatever its
      // work met then (a driver's own "interrupted"): a client that still
      // reads is told why in our words.
      const auto call = platform::CurrentCancelToken();
      if (call && call->Cancelled()) {
        msg->WriteException(response, platform::ECallAbandoned());
      } else {
        msg->WriteException(response, e);
      }
    } catch (const std::exception& inner) {
      return BareError(inner);
    }
    reply.status = 500;
  }
  reply.body = response.Release();
  reply.content_type =
      transport.content_type().empty() ? std::string(kBinaryContentType) : transport.content_type();
  return reply;
}

}  // namespace orva::wire
