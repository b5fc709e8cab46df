// The server side of one request on the binary message path: the envelope
// is taken off, the message read into a clone of the configured message,
// the call handed to the class factory of its interface, and the reply
// written back. The call's cancel token comes from the thread's call context
// (platform/concurrency/call_context.h): it is named with the call's operation, and a
// call cancelled because its client went fails in our words.
#ifndef ORVA_WIRE_RO_BIN_SERVER_H_
#define ORVA_WIRE_RO_BIN_SERVER_H_

#include <cstddef>
#include <functional>
#include <string>

#include "platform/http/http_reply.h"
#include "wire/ro_class_factory.h"
#include "wire/ro_message.h"
#include "wire/uROEncryption.h"

namespace orva::wire {

// Bodies that hold no message: an empty body or one of
// kDescriptionRequestSize bytes asks for the service description; one of
// kProbeRequestSize bytes is a probe, answered "PROBEDOK" with status 500.
inline constexpr size_t kDescriptionRequestSize = 4;
inline constexpr size_t kProbeRequestSize = 5;

// Why a request was refused before its message was read.
enum class TRORefusal {
  kNotEnciphered,  // a bare message or an envelope without cipher, where one is required
  kCannotUnwrap,   // the envelope cannot be taken off (another key, a damaged body)
};
// Told of each refused request: the client's address, why, and what was
// wrong, for the service's own log: the text of the error met taking the
// envelope off, which may hold what was deciphered.
using TRORefusalObserver =
    std::function<void(const std::string& client, TRORefusal why, const std::string& detail)>;

// The answer to a request that is not enciphered where one must be.
inline constexpr char kNotEncipheredText[] =
    "The request is not enciphered: this service answers only requests in an envelope "
    "enciphered with its message key";
// The one answer to an envelope that cannot be taken off, whatever went
// wrong: a text that tells a sender without the key something of what its
// bytes decipher to would let it read enciphered blocks piece by piece.
inline constexpr char kCannotUnwrapText[] =
    "The request's envelope cannot be taken off: it is damaged, enciphered with another key, "
    "or larger than the service accepts";

class TROBinRequestHandler {
 public:
  // All referenced objects must outlive the handler. encryption may be null
  // (same as method tetNone: bodies are neither unwrapped nor wrapped).
  TROBinRequestHandler(const TROMessage& component, const TROClassFactoryList& factories,
                       std::string service_description, const TROEncryption* encryption);

  // Serves one posted body from client (its address). Safe to call from
  // several threads at once. With the envelope's RequireEnciphered, a body
  // that is not an enciphered envelope is answered 500 with
  // kNotEncipheredText, unless it asks for the service description or is a
  // probe; an envelope that cannot be taken off is answered 500 with
  // kCannotUnwrapText, its error told to the refusal observer only.
  http::HttpReply Handle(std::string body, const std::string& client = "") const;
  // Precondition: set before requests arrive.
  void SetRefusalObserver(TRORefusalObserver observer) { on_refused_ = std::move(observer); }
  // The message handling of a body whose envelope is already off.
  http::HttpReply HandleMessage(std::string body) const;

 private:
  const TROMessage& component_;
  const TROClassFactoryList& factories_;
  std::string service_description_;
  const TROEncryption* encryption_;
  TRORefusalObserver on_refused_;
};

}  // namespace orva::wire

#endif  // ORVA_WIRE_RO_BIN_SERVER_H_
