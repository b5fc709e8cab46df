#include "wire/deflating_binary.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/concurrency/call_context.h"
#include "wire/ro_bin_message.h"
#include "wire/zlib_stream.h"

namespace orva::wire {
namespace {

constexpr size_t P = kZPieceSize;

// Rows of text with runs of noise: compressible, but not uniformly.
std::string Data(size_t n) {
  std::mt19937 gen(11);
  std::string s;
  s.reserve(n + 64);
  for (size_t i = 0; s.size() < n; ++i) {
    s +=
        "row " + std::to_string(i) + "\tr\xC3\xA9sum\xC3\xA9 'x' " + std::to_string(i % 977) + "\n";
    if (i % 500 == 0) {
      for (int k = 0; k < 3000; ++k) s += static_cast<char>(gen());
    }
  }
  s.resize(n);
  return s;
}

struct Patch {
  size_t at;
  std::string bytes;
};

// The reply message a result binary goes into, written out.
std::string Reply(std::unique_ptr<Binary> result) {
  TROBinMessage m;
  m.SetClientID(platform::GuidFromBytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
  m.InitializeMessage(nullptr, "Svc", "OpResponse", mtResponse);
  TROPtr<Binary> b(std::move(result));
  m.WriteParamTaking("Result", b);
  m.FinalizeMessage();
  MemoryStream out;
  m.WriteToStream(out);
  return out.Release();
}

std::string Inflate(std::string_view z) {
  z_stream zs{};
  EXPECT_EQ(inflateInit(&zs), Z_OK);
  std::string out;
  char buf[65536];
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data()));
  zs.avail_in = static_cast<uInt>(z.size());
  int rc;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
  } while (rc == Z_OK);
  EXPECT_EQ(rc, Z_STREAM_END);
  EXPECT_EQ(zs.avail_in, 0u);  // nothing after the stream
  inflateEnd(&zs);
  return out;
}

// A binary deflated while it is written, in writes of every size and with
// bytes written again afterwards (as a stream patches its lengths), goes
// into a reply that plain zlib inflates to exactly the body of a reply with
// a plain binary. Below the parallel size the reply is the very same bytes.
TEST(DeflatingBinary, ReplyInflatesToThePlainRepliesBody) {
  const struct Case {
    const char* what;
    size_t size;
    size_t write;  // bytes per write
    std::vector<Patch> patches;
  } cases[] = {
      {"below the parallel size", kZParallelFrom - 1, 4096, {{8, "ABCD"}}},
      {"at the parallel size", kZParallelFrom, 1, {{8, "ABCD"}, {13, "WXYZ"}}},
      {"a byte into a piece", 5 * P + 1, 4093, {{8, "ABCD"}}},
      {"whole pieces", 6 * P, P, {}},
      {"one write of all", 7 * P + 100, 7 * P + 100, {{8, "ABCD"}}},
      {"written again in handed-out pieces and their windows",
       8 * P + 77,
       65536 + 3,
       {{2 * P + 5, "in piece 2"},
        {4 * P - 10, "end of 3, window of 4"},
        {5 * P - 2, "across 4|5"},
        {8, "ABCD"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string data = Data(c.size);
    auto deflating = std::make_unique<DeflatingBinary>();
    for (size_t at = 0; at < data.size(); at += c.write) {
      deflating->Write(std::string_view(data).substr(at, c.write));
    }
    for (const Patch& p : c.patches) {
      deflating->Seek(p.at);
      deflating->Write(p.bytes);
      data.replace(p.at, p.bytes.size(), p.bytes);
    }
    deflating->Seek(deflating->Size());
    const std::string plain = Reply(std::make_unique<Binary>(data));
    const std::string piped = Reply(std::move(deflating));
    if (!DeflatingBinary::Serves(c.size)) {
      EXPECT_TRUE(piped == plain);
      continue;
    }
    ASSERT_EQ(piped.substr(0, TBinHeader::kSize), plain.substr(0, TBinHeader::kSize));
    EXPECT_EQ(piped.substr(TBinHeader::kSize, 2), "\x78\x9C");
    EXPECT_TRUE(Inflate(std::string_view(piped).substr(TBinHeader::kSize)) ==
                Inflate(std::string_view(plain).substr(TBinHeader::kSize)));
    // Each piece sees the window before it: about as small as one stream.
    EXPECT_LT(static_cast<double>(piped.size()), 1.02 * static_cast<double>(plain.size()) + 64);
    // And the message's own reader takes it.
    TROBinMessage back;
    MemoryStream in(piped);
    back.ReadFromStream(in);
    TROPtr<Binary> result;
    back.ReadParam("Result", result);
    EXPECT_TRUE(result->View() == data);
  }
}

// Only Write and WriteInPlace grow the binary: the members that would move
// or change its bytes behind the deflater are not its own.
template <class T>
concept ChangesBehindTheDeflater = requires(T& b) {
  b.Clear();
}
|| requires(T& b) {
  b.SetSize(1);
}
|| requires(T& b) {
  b.Reserve(1);
}
|| requires(T& b) {
  b.MutableData();
};
static_assert(ChangesBehindTheDeflater<Binary>);
static_assert(!ChangesBehindTheDeflater<DeflatingBinary>);

// Reached through its base, those members wait for the pieces: the reply
// still inflates to the bytes the binary holds at the end.
TEST(DeflatingBinary, ChangesThroughTheBaseReachTheReply) {
  const struct Case {
    const char* what;
    std::function<void(MemoryStream&, std::string&)> change;
  } cases[] = {
      {"cleared",
       [](MemoryStream& s, std::string& data) {
         s.Clear();
         data.clear();
       }},
      {"cut short",
       [](MemoryStream& s, std::string& data) {
         s.SetSize(2 * P + 3);
         s.Seek(s.Size());
         data.resize(2 * P + 3);
       }},
      {"changed in place",
       [](MemoryStream& s, std::string& data) {
         s.MutableData()[P + 1] = 'X';
         data[P + 1] = 'X';
       }},
      {"room reserved past the buffer",
       [](MemoryStream& s, std::string&) { s.Reserve(s.Size() + (size_t{256} << 20)); }},
  };
  const std::string more = Data(3 * P + 11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string data = Data(6 * P + 5);
    auto deflating = std::make_unique<DeflatingBinary>();
    for (size_t at = 0; at < data.size(); at += 65536) {
      deflating->Write(std::string_view(data).substr(at, 65536));
    }
    c.change(*deflating, data);
    deflating->Write(more);
    data += more;
    EXPECT_TRUE(deflating->View() == data);
    const std::string piped = Reply(std::move(deflating));
    const std::string plain = Reply(std::make_unique<Binary>(data));
    EXPECT_TRUE(Inflate(std::string_view(piped).substr(TBinHeader::kSize)) ==
                Inflate(std::string_view(plain).substr(TBinHeader::kSize)));
  }
}

// Writing stops half-way (a fetch fails): the binary goes away with pieces
// queued and in work, and nothing waits or leaks. What fails it: a worker left
// waiting hangs the test until its timeout, and a piece left behind or one
// finished into freed memory is reported by the address sanitizer.
TEST(DeflatingBinary, DroppedHalfWayStopsItsWorkers) {
  for (const size_t size : {kZParallelFrom + 1, 12 * P}) {
    const std::string data = Data(size);
    auto b = std::make_unique<DeflatingBinary>();
    for (size_t at = 0; at < data.size(); at += 4096)
      b->Write(std::string_view(data).substr(at, 4096));
    b.reset();
  }
}

// A reply deflated while written, ahead of its message.
std::string PipedReply(const std::string& data, size_t write) {
  auto b = std::make_unique<DeflatingBinary>();
  for (size_t at = 0; at < data.size(); at += write)
    b->Write(std::string_view(data).substr(at, write));
  return Reply(std::move(b));
}

// A compression told of its pieces as they join, as the envelope's is.
std::string Compressed(const std::string& data, int level) {
  MemoryStream out;
  size_t joined = 0;
  ZCompress(data, level, out, [&](size_t end) {
    EXPECT_GT(end, joined);
    joined = end;
  });
  return out.Release();
}

// Large calls at once put their pieces on the one compute pool: each gets
// the very bytes it gets alone.
TEST(DeflatingBinary, CallsAtOnceShareThePoolWithTheBytesEachGetsAlone) {
  const std::string a = Data(12 * P + 5), b = Data(9 * P + 77);
  const std::string reply_alone = PipedReply(a, 65536);
  const std::string level9_alone = Compressed(b, 9);
  const std::string level6_alone = Compressed(b, Z_DEFAULT_COMPRESSION);
  for (int round = 0; round < 3; ++round) {
    std::string reply, level9, level6;
    std::thread t1([&] { reply = PipedReply(a, 65536); });
    std::thread t2([&] { level9 = Compressed(b, 9); });
    std::thread t3([&] { level6 = Compressed(b, Z_DEFAULT_COMPRESSION); });
    t1.join();
    t2.join();
    t3.join();
    EXPECT_TRUE(reply == reply_alone);
    EXPECT_TRUE(level9 == level9_alone);
    EXPECT_TRUE(level6 == level6_alone);
  }
}

// A call cancelled while its result is written: the next piece handed out
// raises, and so does compressing for it.
TEST(DeflatingBinary, ACancelledCallStopsAtItsNextPiece) {
  const std::string data = Data(10 * P);
  auto token = std::make_shared<platform::CancelToken>("", platform::Env::Default());
  platform::CallScope call({.cancel = token});
  auto b = std::make_unique<DeflatingBinary>();
  b->Write(std::string_view(data).substr(0, 6 * P));
  token->Cancel();
  EXPECT_THROW(b->Write(std::string_view(data).substr(6 * P)), platform::ECallAbandoned);
  b.reset();
  MemoryStream out;
  EXPECT_THROW(ZCompress(data, 9, out), platform::ECallAbandoned);
}

}  // namespace
}  // namespace orva::wire
