/*
 * Checks the binary message end to end: the 28-byte header, the compression threshold and zlib
 * level, the kind byte, names, refused malformed input, exceptions written and read back, owned
 * bodies and the reader limits. Most tests write a message through TROBinMessage and compare its
 * bytes with ones built by Header, Counted and Hex, or read hand-built bytes and check the names,
 * values or thrown error. WriteRequest and ReadOutcome are the shared paths: one writes a request
 * of an exact body size, the other reads bytes through a clone, as the server does. ETestError is
 * registered and then unregistered within the one test that reads it back.
 */
#include "wire/ro_bin_message.h"

#include <gtest/gtest.h>

#include "wire/ro_exception.h"
#include "wire/uROBinaryHelpers.h"
#include "wire/wire_for_tests.h"

namespace orva::wire {
namespace {

using testing::Counted;
using testing::Hex;
using testing::ToHex;

// Bytes 1 to 16, so each byte of the client ID in a header is distinct and its position can be
// checked.
const platform::TGUID kClient =
    platform::GuidFromBytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});

// Builds a header by hand: 5 magic bytes, flags, kind, 5 zero bytes and the 16 ID bytes, 5 + 1 + 1
// + 5 + 16 = 28, matching TBinHeader::kSize.
std::string Header(uint8_t flags, uint8_t kind, const platform::TGUID& id = kClient) {
  const std::array<uint8_t, 16> bytes = platform::GuidToBytes(id);
  std::string h = "RO107";
  h += static_cast<char>(flags);
  h += static_cast<char>(kind);
  h += std::string(5, '\0');
  h.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return h;
}

// A message whose body (names included) is exactly body_size bytes.
std::string WriteRequest(size_t body_size, int type = mtRequest, int32_t min_size = 4096) {
  TROBinMessage m;
  m.SetMinSizeForCompression(min_size);
  m.SetClientID(kClient);
  m.InitializeMessage(nullptr, "Svc", "Op", type);
  // Counted "Svc" is a 4-byte length plus 3 bytes and "Op" a 4-byte length plus 2, 13 bytes in
  // all; the string parameter adds its own 4-byte length and no name. So body_size must be at
  // least 17: for 4096 the filler is 4096 - 13 - 4 = 4079 bytes.
  const size_t names = 4 + 3 + 4 + 2;
  const std::string filler(body_size - names - 4, 'x');
  m.WriteParam("p", filler);
  MemoryStream out;
  m.WriteToStream(out);
  // The written stream is expected back at position 0, so the returned bytes can be read from the
  // start.
  EXPECT_EQ(out.Position(), 0u);
  return out.Release();
}

TEST(BinHeader, NewHeaderIsMagicAndZeros) {
  TBinHeader h;
  const auto& b = h.bytes();
  // A fresh header equals Header with zero flags, zero kind and an all-zero ID.
  EXPECT_EQ(ToHex(std::string(b.begin(), b.end())), ToHex(Header(0, 0, platform::TGUID{})));
  h.SetCompressed(true);
  h.SetMessageKind(1);
  EXPECT_TRUE(h.Compressed());
  // Compression is bit 0 of byte 5; SetMessageKind leaves that byte alone.
  EXPECT_EQ(h.bytes()[5], 1);
  h.SetCompressed(false);
  EXPECT_EQ(h.bytes()[5], 0);
}

TEST(BinMessage, CompressesFrom4096BodyBytes) {
  struct Case {
    size_t body;
    int32_t min_size;
    bool compressed;
  };
  // The threshold is inclusive: 4095 bytes stays plain and 4096 is deflated; a min size of -1
  // deflates even a 40-byte body.
  for (const Case c :
       {Case{4095, 4096, false}, Case{4096, 4096, true}, Case{40, 40, true}, Case{40, -1, true}}) {
    const std::string bytes = WriteRequest(c.body, mtRequest, c.min_size);
    EXPECT_EQ(static_cast<uint8_t>(bytes[5]), c.compressed ? 1 : 0) << c.body << " " << c.min_size;
    if (!c.compressed) {
      // Uncompressed, the message is the header and the body as they are: 28 + 4095 = 4123 bytes.
      EXPECT_EQ(bytes.size(), TBinHeader::kSize + c.body);
    }
    // Either way the body reads back the same.
    TROBinMessage r;
    MemoryStream in(bytes);
    r.ReadFromStream(in);
    EXPECT_EQ(r.InterfaceName(), "Svc");
    EXPECT_EQ(r.MessageName(), "Op");
    EXPECT_EQ(r.ClientID(), kClient);
    std::string p;
    r.ReadParam("p", p);
    // The 17 bytes of names and the length prefix (see WriteRequest) leave c.body - 17 filler
    // bytes.
    EXPECT_EQ(p.size(), c.body - 17);
  }
}

// Bodies are deflated at zlib's default level, as the clients expect (the
// zlib header then reads 78 9C).
TEST(BinMessage, CompressesAtTheDefaultLevel) {
  const std::string bytes = WriteRequest(5000);
  ASSERT_EQ(static_cast<uint8_t>(bytes[5]), 1);
  // The first two body bytes after the header are the zlib stream header.
  EXPECT_EQ(ToHex(bytes.substr(TBinHeader::kSize, 2)), "78 9C");
}

TEST(BinMessage, CompressionCanBeSwitchedOff) {
  TROBinMessage m;
  m.SetUseCompression(false);
  m.InitializeMessage(nullptr, "Svc", "Op", mtRequest);
  m.WriteParam("p", std::string(10000, 'x'));
  MemoryStream out;
  m.WriteToStream(out);
  // Byte 5 stays 0 although the 10000-byte body is over the 4096 default threshold.
  EXPECT_EQ(out.data()[5], 0);
  // Clones carry the setting.
  auto clone = m.Clone();
  // Clone copies UseCompression along with the other settings.
  EXPECT_FALSE(static_cast<TROBinMessage&>(*clone).UseCompression());
}

TEST(BinMessage, EventTypeWritesKind2AndResponseKind0) {
  // Byte 6 is the kind: an event writes bmkEvent, and a response writes bmkMessage like a request.
  EXPECT_EQ(WriteRequest(100, mtEvent)[6], 2);
  EXPECT_EQ(WriteRequest(100, mtResponse)[6], 0);
}

TEST(BinMessage, ResponseRepeatsRequestClientID) {
  TROBinMessage m;
  MemoryStream in(WriteRequest(50));
  m.ReadFromStream(in);
  m.InitializeResponseMessage(nullptr, "Lib", "Svc", "OpResponse");
  m.WriteParam("Result", int32_t{1});
  MemoryStream out;
  m.WriteToStream(out);
  // The response repeats kClient, read from the request; its 25-byte body (7 + 14 + 4) stays under
  // the threshold, so the flags are 0.
  EXPECT_EQ(ToHex(out.View().substr(0, 28)), ToHex(Header(0, 0)));
  // The body holds "Svc" and "OpResponse" but not the library name "Lib".
  EXPECT_EQ(ToHex(out.View().substr(28)),
            ToHex(Counted("Svc") + Counted("OpResponse") + Hex("01000000")));
}

TEST(BinMessage, NamesUpTo256Bytes) {
  struct Case {
    size_t length;
    const char* error;
  };
  for (const Case c :
       {Case{256, nullptr}, Case{257, "Stream read error: Invalid string length \"257\""}}) {
    const std::string name(c.length, 'N');
    MemoryStream in(Header(0, 0) + Counted(name) + Counted(name));
    TROBinMessage m;
    if (c.error == nullptr) {
      m.ReadFromStream(in);
      EXPECT_EQ(m.InterfaceName(), name);
      EXPECT_EQ(m.MessageName(), name);
    } else {
      try {
        m.ReadFromStream(in);
        ADD_FAILURE();
      } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), c.error);
      }
    }
  }
}

TEST(BinMessage, RefusesMalformedMessages) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
    const char* error_class;  // as an exception reply would name it
  };
  // Each case checks both the message text and the class name an exception reply would carry. The
  // truncated zlib case holds only the two-byte zlib header; the exception text case is one byte
  // over 65536.
  const Case cases[] = {
      {"short header", Header(0, 0).substr(0, 27), "Stream read error", "EReadError"},
      {"wrong magic", "RO106" + Header(0, 0).substr(5),
       "Invalid binary header. Either incompatible or not a binary message.", "EROException"},
      {"missing name length", Header(0, 0) + Counted("Svc") + "\x01", "Unexpected end of stream.",
       "EROException"},
      {"corrupt zlib", Header(1, 0) + "garbage", "data error", "ECompressionError"},
      {"truncated zlib", Header(1, 0) + Hex("789C"), "buffer error", "ECompressionError"},
      {"exception text too long",
       Header(0, 1) + Counted("Exception") + Counted(std::string(65537, 'e')),
       "Stream read error: Invalid string length \"65537\"", "EReadError"},
  };
  for (const Case& c : cases) {
    MemoryStream in(c.bytes);
    TROBinMessage m;
    try {
      m.ReadFromStream(in);
      ADD_FAILURE() << c.what;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), c.message) << c.what;
      EXPECT_EQ(ErrorClassName(e), c.error_class) << c.what;
    }
  }
}

TEST(BinMessage, OtherKindsReadNoNames) {
  // Kind 7 is neither message, exception nor event: no names are read, and the earlier "old" is
  // cleared.
  MemoryStream in(Header(0, 7) + Counted("Svc") + Counted("Op"));
  TROBinMessage m;
  m.SetInterfaceName("old");
  m.ReadFromStream(in);
  EXPECT_EQ(m.InterfaceName(), "");
  EXPECT_EQ(m.MessageName(), "");
}

TEST(BinMessage, PlainErrorMessageHoldsClassAndText) {
  TROBinMessage m;
  MemoryStream in(WriteRequest(40));
  m.ReadFromStream(in);
  MemoryStream out;
  // A std::exception that is not a wire error is written with class name "Exception" under kind 1.
  m.WriteException(out, std::runtime_error("it broke"));
  EXPECT_EQ(ToHex(out.View()), ToHex(Header(0, 1) + Counted("Exception") + Counted("it broke")));
}

TEST(BinMessage, WireErrorsCarryTheirClassName) {
  TROBinMessage m;
  MemoryStream out;
  m.WriteException(out, EROException("x"));
  EXPECT_EQ(out.View().substr(28), Counted("EROException") + Counted("x"));
}

TEST(BinMessage, ReadExceptionRaisesUnregisteredServerException) {
  // Reading a kind-1 body throws. An unregistered class name gives EROUnregisteredServerException
  // with the server text appended to a fixed prefix.
  MemoryStream in(Header(0, 1) + Counted("Exception") + Counted("no table"));
  TROBinMessage m;
  try {
    m.ReadFromStream(in);
    FAIL();
  } catch (const EROUnregisteredServerException& e) {
    EXPECT_STREQ(e.what(), "An exception was raised on the server: no table");
  }
  // The header, and so the client ID, is read before the exception is raised.
  EXPECT_EQ(m.ClientID(), kClient);
}

// The wire's error classes come back as themselves without any registration.
TEST(BinMessage, WireErrorClassesAreKnownByDefault) {
  // Returns the class name of the error reading raises, or "no error" when none is thrown.
  auto read = [](const std::string& class_name) {
    MemoryStream in(Header(0, 1) + Counted(class_name) + Counted("why"));
    TROBinMessage m;
    try {
      m.ReadFromStream(in);
    } catch (const std::exception& e) {
      return ErrorClassName(e);
    }
    return std::string("no error");
  };
  for (const char* name :
       {"EROException", "EROUnregisteredServerException", "EReadError", "EWriteError",
        "ECompressionError", "EDecompressionError", "EDAException"}) {
    EXPECT_EQ(read(name), name);
  }
  // A lower-case name is matched to the built-in class and reported in its own spelling.
  EXPECT_EQ(read("ecompressionerror"), "ECompressionError");  // names match without case
  // A class the reader does not know becomes EROUnregisteredServerException.
  EXPECT_EQ(read("EDatabaseError"), "EROUnregisteredServerException");
}

// A registered error class with a published field.
class ETestError : public EROException {
 public:
  using EROException::EROException;
  int32_t Code = 0;
  static const TROClassInfo& StaticClassInfo() {
    // The Code property is published, so WriteException writes it after the text and reading fills
    // it back.
    static const TROClassInfo info("ETestError", TROClassKind::kError,
                                   &EROException::StaticClassInfo(), nullptr,
                                   {Prop("Code", &ETestError::Code)});
    return info;
  }
  const TROClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

TEST(BinMessage, RegisteredErrorRoundTripsWithItsFields) {
  // Registration is needed to read the reply back as ETestError instead of the unregistered
  // exception.
  RegisterROExceptionClass<ETestError>();
  ETestError err("bad code");
  err.Code = 42;
  TROBinMessage m;
  MemoryStream wire;
  m.WriteException(wire, err);
  // 2A000000 is 42 as a little-endian int32.
  EXPECT_EQ(wire.View().substr(28), Counted("ETestError") + Counted("bad code") + Hex("2A000000"));
  TROBinMessage r;
  try {
    r.ReadFromStream(wire);
    FAIL();
  } catch (const ETestError& e) {
    EXPECT_EQ(e.Code, 42);
    EXPECT_STREQ(e.what(), "An exception was raised on the server: bad code");
  }
  // Unregisters so later tests do not find ETestError.
  UnregisterExceptionClass("ETestError");
}

TEST(BinMessage, OwnedStreamBecomesTheBody) {
  auto in = std::make_unique<MemoryStream>(WriteRequest(60));
  const MemoryStream* raw = in.get();
  TROBinMessage m;
  m.ReadFromOwnedStream(std::move(in));
  // The owned stream itself becomes the body: same address, no copy.
  EXPECT_EQ(m.Body(), raw);
  EXPECT_EQ(m.MessageName(), "Op");
}

TEST(BinMessage, CompressedBodyInflatesOnlyUpToTheLimit) {
  // A 100,000-byte body compresses to a few hundred bytes; a reader with a
  // smaller limit refuses it instead of inflating it whole.
  const std::string bytes = WriteRequest(100000, mtRequest, 4096);
  ASSERT_EQ(static_cast<uint8_t>(bytes[5]), 1);
  // Both limits are under the 100,000-byte body and are refused; a limit equal to the body size
  // reads.
  for (const size_t limit : {size_t{1000}, size_t{99999}}) {
    TROBinMessage r;
    r.SetMaxInflatedSize(limit);
    MemoryStream in(bytes);
    EXPECT_THROW(r.ReadFromStream(in), ECompressionError) << limit;
  }
  TROBinMessage r;
  r.SetMaxInflatedSize(100000);
  MemoryStream in(bytes);
  r.ReadFromStream(in);
  EXPECT_EQ(r.MessageName(), "Op");
}

// What reading bytes comes to for a clone of a component given limits, as a
// server reads each request: "read", or the error's text.
std::string ReadOutcome(const std::string& bytes, const platform::ReaderLimits& limits,
                        void (*read_params)(TROMessage&)) {
  const TROBinMessage component(limits);
  // The clone must carry the component's limits, since a server reads each request through a
  // clone.
  const std::unique_ptr<TROMessage> m = component.Clone();
  MemoryStream in(bytes);
  try {
    m->ReadFromStream(in);
    read_params(*m);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "read";
}

// Each limit a message hands its readers, lowered below what a message
// needs, refuses it with the reader's own text; at the defaults it reads.
TEST(BinMessage, LoweredLimitsRefuseWhatTheDefaultsRead) {
  struct Case {
    const char* what;
    void (*lower)(platform::ReaderLimits&);
    std::string bytes;
    void (*read_params)(TROMessage&);
    const char* at_defaults;
    const char* lowered;
  };
  const auto no_params = [](TROMessage&) {};
  const std::string names = Header(0, 0) + Counted("Svc") + Counted("Op");
  // An array holding an array holding an empty variant.
  const std::string nested = Hex("0C200000 00000000 00000000 0C200000 00000000 00000000 00000000");
  // Each lowered limit sits just under what its message needs: name length 2 for "Svc", text
  // length 7 for the 8-byte "no table", variant depth 1 for an array inside an array, 99999 for a
  // 100,000-byte body.
  const Case cases[] = {
      {"name length", [](platform::ReaderLimits& l) { l.name_length = 2; }, names, no_params,
       "read", "Stream read error: Invalid string length \"3\""},
      {"exception text length", [](platform::ReaderLimits& l) { l.exception_text_length = 7; },
       Header(0, 1) + Counted("Exception") + Counted("no table"), no_params,
       "An exception was raised on the server: no table",
       "Stream read error: Invalid string length \"8\""},
      {"nesting depth", [](platform::ReaderLimits& l) { l.nesting_depth = 0; },
       names + Hex("01") + Counted("abc"),
       [](TROMessage& m) {
         TROPtr<Binary> b;
         m.ReadParam("b", b);
       },
       "read", "Stream read error"},
      {"variant array depth", [](platform::ReaderLimits& l) { l.variant_array_depth = 1; },
       names + nested,
       [](TROMessage& m) {
         Variant v;
         m.ReadParam("v", v);
       },
       "read", "Stream read error"},
      {"inflated body size", [](platform::ReaderLimits& l) { l.inflated_body_size = 99999; },
       WriteRequest(100000), no_params, "read",
       "Compressed message body is larger than 99999 bytes"},
  };
  for (const Case& c : cases) {
    platform::ReaderLimits lowered;
    c.lower(lowered);
    // With default limits ({}) each message reads or raises its own server error.
    EXPECT_EQ(ReadOutcome(c.bytes, {}, c.read_params), c.at_defaults) << c.what;
    EXPECT_EQ(ReadOutcome(c.bytes, lowered, c.read_params), c.lowered) << c.what;
  }
}

// A binary result taken over into the body reads back as the copied one
// does, for empty, short and large binaries with every byte value, after
// other parameters, compressed or not.
TEST(BinMessage, TakenBinaryWritesTheSameMessageAsACopiedOne) {
  std::string every_byte;
  // Since 7 and 256 are coprime, i * 7 % 256 runs through all 256 byte values in each 256-byte
  // cycle.
  for (int i = 0; i < 70000; ++i) every_byte += static_cast<char>(i * 7 % 256);
  const std::string binaries[] = {"", std::string(1, '\0'), "r\xC3\xA9sum\xC3\xA9 'quoted'",
                                  every_byte};
  for (const std::string& bytes : binaries) {
    // 4096 deflates only the larger messages, -1 deflates every one and 1 << 30 deflates none.
    for (const int32_t min_size : {4096, -1, 1 << 30}) {
      SCOPED_TRACE(std::to_string(bytes.size()) + " bytes, min size " + std::to_string(min_size));
      auto write = [&](bool take) {
        TROBinMessage m;
        m.SetMinSizeForCompression(min_size);
        m.SetClientID(kClient);
        m.InitializeMessage(nullptr, "Svc", "OpResponse", mtResponse);
        m.WriteParam("Before", std::string("x"));
        TROPtr<Binary> b(std::make_unique<Binary>(bytes));
        if (take) {
          m.WriteParamTaking("Result", b);
        } else {
          m.WriteParam("Result", b);
        }
        m.FinalizeMessage();
        MemoryStream out;
        m.WriteToStream(out);
        return out.Release();
      };
      // Taking the binary must give byte for byte the message a copied binary gives.
      EXPECT_EQ(ToHex(write(true)), ToHex(write(false)));
    }
  }
  // A null binary is written as one.
  TROBinMessage m;
  m.InitializeMessage(nullptr, "Svc", "OpResponse", mtResponse);
  TROPtr<Binary> none;
  m.WriteParamTaking("Result", none);
  // A null binary is written as a single zero byte at the body's end.
  EXPECT_EQ(m.Body()->View().substr(m.Body()->Size() - 1), std::string(1, '\0'));
}

}  // namespace
}  // namespace orva::wire
