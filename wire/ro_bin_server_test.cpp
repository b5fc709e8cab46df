#include "wire/ro_bin_server.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/concurrency/call_context.h"
#include "wire/deflating_binary.h"
#include "wire/envelope_cipher.h"
#include "wire/ro_bin_message.h"
#include "wire/ro_exception.h"
#include "wire/uROBinaryHelpers.h"
#include "wire/wire_for_tests.h"

namespace orva::wire {
namespace {

using testing::Counted;
using testing::Hex;

const platform::TGUID kClient =
    platform::GuidFromBytes({9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6});
constexpr char kRodl[] = "<Library Name=\"Test\"/>";
constexpr char kKey[] = "0A1B2C3D";

std::string Request(const std::string& iface, const std::string& name, int32_t arg,
                    uint8_t kind = 0) {
  std::string h = "RO107";
  h += '\0';
  h += static_cast<char>(kind);
  h += std::string(5, '\0');
  const std::array<uint8_t, 16> client = platform::GuidToBytes(kClient);
  h.append(reinterpret_cast<const char*>(client.data()), client.size());
  return h + Counted(iface) + Counted(name) + testing::Le32(arg);
}

// A call's body, run on the object its class factory made.
using CallBody = std::function<void(TROMessage& message, IROTransport* transport)>;

// The object of one call: runs the body it was made with, and records its
// activation in the log it shares with the test.
struct TestObject : TRORemoteService {
  CallBody body;
  std::vector<std::string>* log = nullptr;
  void Activate() override {
    if (log) log->push_back("activate");
  }
  void Deactivate() override {
    if (log) log->push_back("deactivate");
  }
};

// The test service's interface: every message name but "Missing" has the
// one method, which runs the object's body.
struct TestInvoker final : TROInvoker<TestObject> {
  Method FindMethod(std::string_view message_name) const override {
    return message_name == "Missing" ? nullptr : &Run;
  }
  static void Run(TestObject& object, TROMessage& m, IROTransport* t) {
    if (object.log) object.log->push_back("run " + m.MessageName());
    object.body(m, t);
  }
};

using TestFactory = TROClassFactoryOf<TestObject, TestInvoker>;

class ServerTest : public ::testing::Test {
 protected:
  // Serves the interface with one new object per call, running body.
  void Serve(const std::string& interface_name, CallBody body) {
    factories_.Register(std::make_unique<TestFactory>(interface_name, [this, body] {
      auto object = std::make_unique<TestObject>();
      object->body = body;
      object->log = &log_;
      return object;
    }));
  }

  ServerTest() {
    // "Double" answers its argument times two; "Fail" raises a plain error.
    Serve("TestService", [](TROMessage& m, IROTransport* t) {
      int32_t v = 0;
      m.ReadParam("v", v);
      const std::string op = m.MessageName();
      if (op == "Fail") throw std::runtime_error("operation failed");
      m.InitializeResponseMessage(t, "TestLib", "TestService", op + "Response");
      m.WriteParam("Result", v * 2);
      m.FinalizeMessage();
    });
  }

  // The reply message read back: its first parameter, or the error raised.
  static std::string ReadReply(const std::string& body, int32_t* result) {
    TROBinMessage m;
    MemoryStream in(body);
    try {
      m.ReadFromStream(in);
    } catch (const std::exception& e) {
      EXPECT_EQ(m.ClientID(), kClient);
      return e.what();
    }
    EXPECT_EQ(m.ClientID(), kClient);
    m.ReadParam("Result", *result);
    return m.MessageName();
  }

  // The data service's envelope.
  static TROEncryption CompressedBlowfish() {
    TROEncryption enc;
    enc.EncryptionMethod = tetBlowfish;
    enc.EncryptionSendKey = kKey;
    enc.EncryptionRecvKey = kKey;
    enc.UseCompression = true;
    return enc;
  }

  TROBinMessage component_;
  TROClassFactoryList factories_;
  std::vector<std::string> log_;
};

TEST_F(ServerTest, AnswersACall) {
  TROBinRequestHandler h(component_, factories_, kRodl, nullptr);
  const http::HttpReply r = h.Handle(Request("testservice", "Double", 21));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.content_type, "application/binary");
  int32_t result = 0;
  EXPECT_EQ(ReadReply(r.body, &result), "DoubleResponse");
  EXPECT_EQ(result, 42);
}

TEST_F(ServerTest, ShortBodies) {
  TROBinRequestHandler h(component_, factories_, kRodl, nullptr);
  for (const std::string& body : {std::string(), std::string("abcd")}) {
    const http::HttpReply r = h.Handle(body);
    EXPECT_EQ(r.body, kRodl);
    EXPECT_EQ(r.content_type, "text/xml; charset=\"utf-8\"");
    EXPECT_EQ(r.status, 200);
  }
  const http::HttpReply probe = h.Handle("12345");
  EXPECT_EQ(probe.body, "PROBEDOK");
  EXPECT_EQ(probe.status, 500);
}

TEST_F(ServerTest, RodlReaderReplacesTheEmbeddedDescription) {
  component_.SetRODLReader([] { return std::string("<from reader/>"); });
  TROBinRequestHandler h(component_, factories_, kRodl, nullptr);
  EXPECT_EQ(h.Handle("").body, "<from reader/>");
}

TEST_F(ServerTest, FailuresBecomeExceptionMessages) {
  struct Case {
    const char* what;
    std::string body;
    const char* text;
  };
  const Case cases[] = {
      {"operation fails", Request("TestService", "Fail", 1),
       "An exception was raised on the server: operation failed"},
      {"no interface name", Request("", "Double", 1),
       "An exception was raised on the server: The message does not have an interface name"},
      {"no message name", Request("TestService", "", 1),
       "An exception was raised on the server: The message does not have a name"},
      {"unknown interface", Request("Other", "Double", 1),
       "An exception was raised on the server: Class factory for interface Other not found"},
      {"unknown kind", Request("TestService", "Double", 1, 9),
       "An exception was raised on the server: The message does not have an interface name"},
      {"request of kind exception", Request("Exception", "boom", 1, 1),
       "An exception was raised on the server: An exception was raised on the server: boom"},
  };
  TROBinRequestHandler h(component_, factories_, kRodl, nullptr);
  for (const Case& c : cases) {
    const http::HttpReply r = h.Handle(c.body);
    EXPECT_EQ(r.status, 500) << c.what;
    EXPECT_EQ(r.body[6], 1) << c.what;
    int32_t unused = 0;
    EXPECT_EQ(ReadReply(r.body, &unused), c.text) << c.what;
  }
}

// The class factory looks the method up by message name before it makes
// an object, makes one object per call and deactivates it however the
// call leaves.
TEST_F(ServerTest, EachCallRunsOnAnObjectOfItsOwn) {
  factories_.Register(
      std::make_unique<TestFactory>("NoObjects", [] { return std::unique_ptr<TestObject>(); }));
  TROBinRequestHandler h(component_, factories_, kRodl, nullptr);
  const struct Case {
    const char* what;
    std::string body;
    int status;
    std::string reply;
    std::vector<std::string> log;
  } cases[] = {
      {"answered",
       Request("TestService", "Double", 2),
       200,
       "DoubleResponse",
       {"activate", "run Double", "deactivate"}},
      {"operation fails",
       Request("TestService", "Fail", 2),
       500,
       "An exception was raised on the server: operation failed",
       {"activate", "run Fail", "deactivate"}},
      {"no such method",
       Request("TestService", "Missing", 2),
       500,
       "An exception was raised on the server: Unknown method Missing for interface TestService",
       {}},
      {"no object made",
       Request("NoObjects", "Double", 2),
       500,
       "An exception was raised on the server: Class factory did not return an instance of "
       "\"NoObjects\"",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_.clear();
    const http::HttpReply r = h.Handle(c.body);
    EXPECT_EQ(r.status, c.status);
    int32_t result = 0;
    EXPECT_EQ(ReadReply(r.body, &result), c.reply);
    EXPECT_EQ(log_, c.log);
  }
}

TEST_F(ServerTest, BadHeaderIsAnsweredAsException) {
  TROBinRequestHandler h(component_, factories_, kRodl, nullptr);
  const http::HttpReply r = h.Handle("this is not a binary message, but long enough");
  EXPECT_EQ(r.status, 500);
  MemoryStream in(r.body);
  in.Seek(28);
  EXPECT_EQ(ReadStreamString(in), "EROException");
  EXPECT_EQ(ReadStreamString(in),
            "Invalid binary header. Either incompatible or not a binary message.");
}

TEST_F(ServerTest, EnvelopedRoad) {
  const TROEncryption enc = CompressedBlowfish();
  TROBinRequestHandler h(component_, factories_, kRodl, &enc);

  MemoryStream plain(Request("TestService", "Double", 5));
  MemoryStream wrapped;
  enc.Encrypt(plain, wrapped);
  const http::HttpReply r = h.Handle(wrapped.Release());
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.substr(0, 15), "rorocks" + Hex("03000000 02000000"));
  MemoryStream reply_wrapped(r.body);
  MemoryStream reply;
  enc.Decrypt(reply_wrapped, reply);
  int32_t result = 0;
  EXPECT_EQ(ReadReply(reply.data(), &result), "DoubleResponse");
  EXPECT_EQ(result, 10);

  // A bare message passes the envelope reader unchanged.
  const http::HttpReply bare = h.Handle(Request("TestService", "Double", 4));
  EXPECT_EQ(bare.status, 200);
  EXPECT_EQ(bare.body.substr(0, 7), "rorocks");
}

// A call cancelled because its client went fails with what its work met
// then (a driver's own text); the client is answered with the cancellation
// in our words. A failure of a call not cancelled keeps its own text.
TEST_F(ServerTest, ACancelledCallIsAnsweredWithItsCancellation) {
  Serve("Query", [](TROMessage& m, IROTransport*) {
    if (m.MessageName() == "Abandoned") platform::CurrentCancelToken()->Cancel();
    throw std::runtime_error("[SQLite]interrupted");
  });
  TROBinRequestHandler h(component_, factories_, kRodl, nullptr);
  const struct Case {
    const char* op;
    const char* error;
  } cases[] = {
      {"Abandoned",
       "An exception was raised on the server: The client closed the connection before the "
       "reply: the call was abandoned"},
      {"Failed", "An exception was raised on the server: [SQLite]interrupted"},
  };
  for (const Case& c : cases) {
    platform::CallScope call(
        {.cancel = std::make_shared<platform::CancelToken>("a client", platform::Env::Default())});
    const http::HttpReply r = h.Handle(Request("Query", c.op, 0));
    EXPECT_EQ(r.status, 500) << c.op;
    int32_t result = 0;
    EXPECT_EQ(ReadReply(r.body, &result), c.error);
  }
}

// A large result deflated while it is written: the enveloped reply
// deciphers and inflates to it exactly; a call failing after pieces went to
// the workers is answered with its error, and nothing is left waiting.
TEST_F(ServerTest, LargeResultsAndFailuresHalfWay) {
  std::string data;
  for (int i = 0; data.size() < 6u << 20; ++i) {
    data += "row " + std::to_string(i) + "\t\xC3\xA9t\xC3\xA9 '" + std::to_string(i % 977) + "'\n";
  }
  Serve("Big", [&data](TROMessage& m, IROTransport* t) {
    auto b = std::make_unique<DeflatingBinary>();
    for (size_t at = 0; at < data.size(); at += 4096)
      b->Write(std::string_view(data).substr(at, 4096));
    if (m.MessageName() == "Fail") throw std::runtime_error("fetch failed after 6 MB");
    m.InitializeResponseMessage(t, "TestLib", "Big", "OkResponse");
    TROPtr<Binary> result(std::move(b));
    m.WriteParamTaking("Result", result);
    m.FinalizeMessage();
  });
  const TROEncryption enc = CompressedBlowfish();
  TROBinRequestHandler h(component_, factories_, kRodl, &enc);
  for (const char* op : {"Ok", "Fail"}) {
    SCOPED_TRACE(op);
    MemoryStream plain(Request("Big", op, 0));
    MemoryStream wrapped;
    enc.Encrypt(plain, wrapped);
    const http::HttpReply r = h.Handle(wrapped.Release());
    MemoryStream reply_wrapped(r.body);
    MemoryStream reply;
    enc.Decrypt(reply_wrapped, reply);
    reply.Rewind();
    TROBinMessage m;
    if (std::string(op) == "Fail") {
      EXPECT_EQ(r.status, 500);
      try {
        m.ReadFromStream(reply);
        ADD_FAILURE() << "no error";
      } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "An exception was raised on the server: fetch failed after 6 MB");
      }
      continue;
    }
    EXPECT_EQ(r.status, 200);
    m.ReadFromStream(reply);
    EXPECT_EQ(m.MessageName(), "OkResponse");
    TROPtr<Binary> result;
    m.ReadParam("Result", result);
    EXPECT_TRUE(result->View() == data);
  }
}

// With enciphering required, only an enciphered envelope reaches the
// message handling: anything else is answered with the bare refusal and
// reported with the sender, but for the description and the probe. A body
// enciphered under another key is reported as one that cannot be unwrapped,
// the error met told to the observer and not to the client.
TEST_F(ServerTest, RequiredEncipheringRefusesEverythingElse) {
  TROEncryption enc = CompressedBlowfish();
  enc.RequireEnciphered = true;
  TROBinRequestHandler h(component_, factories_, kRodl, &enc);
  struct Refused {
    std::string client;
    TRORefusal why;
    std::string detail;
  };
  std::vector<Refused> refused;
  h.SetRefusalObserver([&](const std::string& client, TRORefusal why, const std::string& detail) {
    refused.push_back({client, why, detail});
  });
  const std::string call = Request("TestService", "Double", 5);
  auto pack = [&](const std::string& key, bool compress, TROEncryptionMethod method) {
    MemoryStream plain(call), wrapped;
    PackStream(plain, wrapped, key, compress, method, "");
    return wrapped.Release();
  };
  const std::string other_key = pack("FFFFFFFF", true, tetBlowfish);
  struct Case {
    const char* what;
    std::string body;
    int status;
    std::optional<TRORefusal> why;
  };
  const Case cases[] = {
      {"enciphered", pack(kKey, true, tetBlowfish), 200, std::nullopt},
      {"enciphered, not compressed", pack(kKey, false, tetBlowfish), 200, std::nullopt},
      {"bare message", call, 500, TRORefusal::kNotEnciphered},
      {"compressed only", pack("", true, tetNone), 500, TRORefusal::kNotEnciphered},
      {"cipher flag with index 0", "rorocks" + Hex("02000000 00000000") + call, 500,
       TRORefusal::kNotEnciphered},
      {"too short for a cipher index", "rorocks" + Hex("0200"), 500, TRORefusal::kNotEnciphered},
      {"another key", other_key, 500, TRORefusal::kCannotUnwrap},
      {"description", "", 200, std::nullopt},
      {"description of 4 bytes", "abcd", 200, std::nullopt},
      {"probe", "12345", 500, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    refused.clear();
    const http::HttpReply r = h.Handle(c.body, "192.0.2.7");
    EXPECT_EQ(r.status, c.status);
    if (!c.why) {
      EXPECT_TRUE(refused.empty());
      EXPECT_NE(r.body, kNotEncipheredText);
      continue;
    }
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].client, "192.0.2.7");
    EXPECT_EQ(refused[0].why, *c.why);
    EXPECT_EQ(r.body,
              *c.why == TRORefusal::kNotEnciphered ? kNotEncipheredText : kCannotUnwrapText);
  }
}

// What the clear header holds is refused in the envelope's own words, with
// or without the rule on enciphered requests; whatever stops an envelope
// after deciphering gets the one bare text. The observer gets the error met
// either way: the flags, the cipher index, a stated length past the limit
// (a deciphered value), a damaged compressed form.
TEST_F(ServerTest, OnlyDecipheredFaultsGetTheOneText) {
  // A compressed form, enciphered under the key as it stands.
  const auto enciphered = [&](const std::string& compressed) {
    MemoryStream plain(compressed), wrapped;
    PackStream(plain, wrapped, kKey, false, tetBlowfish, "");
    std::string body = wrapped.Release();
    body[7] = 3;  // compressed and enciphered
    return body;
  };
  const struct {
    const char* what;
    std::string body;
    std::string answer;
    std::string detail;  // empty: zlib's own text
  } cases[] = {
      {"flags 4", "rorocks" + Hex("04000000") + "xyz", kUnknownFlagsText, kUnknownFlagsText},
      {"flags 6", "rorocks" + Hex("06000000 02000000") + "12345678", kUnknownFlagsText,
       kUnknownFlagsText},
      {"flags with a high bit", "rorocks" + Hex("03000080 02000000") + "12345678",
       kUnknownFlagsText, kUnknownFlagsText},
      {"cipher index 9", "rorocks" + Hex("03000000 09000000") + "12345678", kNoSuchCipherText,
       kNoSuchCipherText},
      {"cipher index 5, not compressed", "rorocks" + Hex("02000000 05000000") + "12345678",
       kNoSuchCipherText, kNoSuchCipherText},
      {"stated length past the limit", enciphered(Hex("88130000") + "zzzz"), kCannotUnwrapText,
       "The enveloped message states 5000 bytes, more than the limit of 1000 bytes"},
      {"damaged compressed form", enciphered(Hex("0A000000") + "not zlib data"), kCannotUnwrapText,
       ""},
      {"short compressed form", enciphered(Hex("0A000000") + Hex("789C")), kCannotUnwrapText,
       "Stream read error"},
  };
  for (const bool require : {false, true}) {
    TROEncryption enc = CompressedBlowfish();
    enc.MaxUnpackedSize = 1000;
    enc.RequireEnciphered = require;
    TROBinRequestHandler h(component_, factories_, kRodl, &enc);
    std::string detail;
    h.SetRefusalObserver(
        [&](const std::string&, TRORefusal, const std::string& what) { detail = what; });
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (require ? ", enciphered required" : ""));
      detail.clear();
      const http::HttpReply r = h.Handle(c.body, "192.0.2.7");
      EXPECT_EQ(r.status, 500);
      EXPECT_EQ(r.body, c.answer);
      EXPECT_FALSE(detail.empty());
      if (!c.detail.empty()) {
        EXPECT_EQ(detail, c.detail);
      }
    }
  }
}

}  // namespace
}  // namespace orva::wire
