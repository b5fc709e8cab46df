#include "wire/zlib_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>

#include "wire/wire_errors.h"

namespace orva::wire {
namespace {

std::string Random(size_t n) {
  std::mt19937 gen(7);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

std::string Rows(size_t n) {
  std::string s;
  for (size_t i = 0; s.size() < n; ++i)
    s += "row " + std::to_string(i) + "\tname " + std::to_string(i % 977) + "\n";
  s.resize(n);
  return s;
}

// Plain zlib's one-shot inflater, as a client reads what we write.
std::string ZlibInflate(std::string_view z, size_t size) {
  std::string out(size + 1, '\0');
  uLongf n = out.size();
  const int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &n,
                            reinterpret_cast<const Bytef*>(z.data()), z.size());
  EXPECT_EQ(rc, Z_OK);
  out.resize(n);
  return out;
}

// Zlib's one-shot deflate of in at a level.
std::string ZlibDeflate(std::string_view in, int level) {
  uLongf n = compressBound(in.size());
  std::string out(n, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &n,
                      reinterpret_cast<const Bytef*>(in.data()), in.size(), level),
            Z_OK);
  out.resize(n);
  return out;
}

// Every level the protocol uses (and the ends of the range), over empty,
// short (up to the size deflated with small tables), repetitive and
// incompressible input, written after bytes already in the stream: the
// bytes are zlib's own one-shot deflate's where they do not depend on the
// room given (at every level but 0), plain zlib reads each back, and the
// header states the level class the clients check (78 9C for the default,
// 78 DA for level 9).
TEST(ZCompress, ZlibInflatesEveryLevelAndInput) {
  const std::string inputs[] = {"", "a", Rows(1000), Rows(1 << 20), Random(300000)};
  const struct {
    int level;
    const char* header;
  } levels[] = {{-1, "\x78\x9C"}, {0, nullptr}, {1, nullptr}, {6, "\x78\x9C"}, {9, "\x78\xDA"}};
  for (const auto& l : levels) {
    for (const std::string& in : inputs) {
      SCOPED_TRACE("level " + std::to_string(l.level) + ", " + std::to_string(in.size()) +
                   " bytes");
      MemoryStream out;
      out.Write("head");
      ZCompress(in, l.level, out);
      ASSERT_EQ(out.Position(), out.Size());
      ASSERT_EQ(out.View().substr(0, 4), "head");
      const std::string_view z = out.View().substr(4);
      if (l.header != nullptr) {
        EXPECT_EQ(z.substr(0, 2), l.header);
      }
      // Stored blocks (level 0) are cut to the room given each step.
      if (l.level != 0) {
        EXPECT_TRUE(z == ZlibDeflate(in, l.level));
      }
      EXPECT_EQ(ZlibInflate(z, in.size()), in);
      // Our own inflater reads it too.
      MemoryStream back;
      EXPECT_TRUE(ZDecompress(z, back).stream_end);
      EXPECT_EQ(back.View(), in);
    }
  }
}

// Short messages made of the few tokens a dataset stream repeats (field
// names, dates, codes, small integers): their hash chains are long, so a
// deflater whose search is cut short by strings it need not look at writes
// other bytes than zlib's one-shot deflate, at one level or another.
TEST(ZCompress, ShortRepetitiveInputsAreZlibsOwnBytesAtEveryLevel) {
  const std::string tokens[] = {"patient ", "name ", "2020-01-",           "C1", "C2",
                                "ab",       "abc",   std::string(3, '\0'), "x",  {"\x01\x00", 2}};
  std::mt19937 rng(1);
  for (int i = 0; i < 400; ++i) {
    const size_t n = 1 + rng() % 1000;
    std::string in;
    while (in.size() < n) in += tokens[rng() % std::size(tokens)];
    in.resize(n);
    for (int level = 1; level <= 9; ++level) {
      MemoryStream out;
      ZCompress(in, level, out);
      ASSERT_TRUE(out.View() == ZlibDeflate(in, level)) << "input " << i << ", level " << level;
    }
  }
}

// The expected size only reserves room: right, too small, too large or
// absurd, the output is the same, after bytes already in the stream, and a
// limit stops it at exactly that many bytes.
TEST(ZDecompress, ExpectedSizeNeverChangesTheOutput) {
  const std::string in = Rows(3 << 20);
  MemoryStream z;
  ZCompress(in, 6, z);
  const size_t hints[] = {0, 1, in.size() - 1, in.size(), in.size() * 3, size_t{1} << 40};
  const size_t limits[] = {static_cast<size_t>(-1), in.size(), in.size() + 1, 70000, 0};
  for (const size_t limit : limits) {
    for (const size_t hint : hints) {
      SCOPED_TRACE("limit " + std::to_string(limit) + ", hint " + std::to_string(hint));
      MemoryStream out;
      out.Write("head");
      const ZInflateResult r = ZDecompress(z.View(), out, limit, hint);
      const size_t want = std::min(limit, in.size());
      EXPECT_EQ(r.produced, want);
      EXPECT_EQ(r.stream_end, want == in.size());
      EXPECT_EQ(out.Position(), out.Size());
      ASSERT_EQ(out.Size(), 4 + want);
      EXPECT_TRUE(out.View().substr(4) == std::string_view(in).substr(0, want));
    }
  }
}

TEST(ZDecompress, TruncatedAndCorruptStreams) {
  const std::string in = Rows(200000);
  MemoryStream z;
  ZCompress(in, 9, z);
  MemoryStream out;
  const ZInflateResult r = ZDecompress(z.View().substr(0, z.Size() / 2), out, in.size(), in.size());
  EXPECT_FALSE(r.stream_end);
  EXPECT_LT(r.produced, in.size());
  std::string bad(z.View());
  bad[1] = 0;  // header check bits no longer hold
  MemoryStream out2;
  EXPECT_THROW(ZDecompress(bad, out2), EDecompressionError);
}

// With a size hint the stream is inflated in one pass unless it does not
// fit or is not whole and valid; then the steps read it. Either way the
// result is the steps' own: bytes, end flag, bytes after the stream ignored,
// and zlib's texts for bad data.
TEST(ZDecompress, HintedAndUnhintedInflationAgree) {
  const std::string in = Rows(500000);
  MemoryStream z;
  ZCompress(in, 9, z);
  const std::string good(z.View());
  std::string bad_check = good;
  bad_check.back() = static_cast<char>(bad_check.back() ^ 1);
  std::string bad_block = good;
  bad_block[2] = static_cast<char>(0xFF);  // a reserved block type
  const std::string inputs[] = {good,
                                good + "trailing bytes",
                                good.substr(0, good.size() - 2),
                                good.substr(0, good.size() / 3),
                                bad_check,
                                bad_block};
  const size_t hints[] = {1, in.size() * 8 / 9, in.size(), in.size() * 5};
  for (const std::string& input : inputs) {
    MemoryStream plain;
    ZInflateResult want;
    std::string want_error;
    try {
      want = ZDecompress(input, plain);
    } catch (const EDecompressionError& e) {
      want_error = e.what();
    }
    for (const size_t hint : hints) {
      SCOPED_TRACE(std::to_string(input.size()) + " bytes, hint " + std::to_string(hint));
      MemoryStream out;
      out.Write("head");
      try {
        const ZInflateResult r = ZDecompress(input, out, static_cast<size_t>(-1), hint);
        EXPECT_EQ(want_error, "");
        EXPECT_EQ(r.produced, want.produced);
        EXPECT_EQ(r.stream_end, want.stream_end);
        EXPECT_EQ(out.Position(), out.Size());
        EXPECT_TRUE(out.View().substr(4) == plain.View());
      } catch (const EDecompressionError& e) {
        EXPECT_EQ(e.what(), want_error);
      }
    }
  }
}

// An expected size within the limits' ratio to the input gets its room at
// once; lowered below the stream's ratio, the same claim gets room only a
// step at a time as bytes come out. The output is the same either way.
TEST(ZDecompress, ExpectedSizeClaimsRoomAtOnceOnlyWithinTheLimitsRatio) {
  const std::string in = Rows(4 << 20);
  MemoryStream z;
  ZCompress(in, 6, z);
  ASSERT_LT(in.size() / z.Size(), platform::ReaderLimits{}.inflate_expected_ratio);
  ASSERT_GT(in.size() / z.Size(), 2u);
  platform::ReaderLimits lowered;
  lowered.inflate_expected_ratio = 2;
  const struct {
    platform::ReaderLimits limits;
    size_t first_room;
  } cases[] = {{{}, in.size() + in.size() / 8}, {lowered, size_t{1} << 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limits.inflate_expected_ratio);
    std::vector<size_t> rooms;
    MemoryStream out;
    const ZInflateResult r = ZDecompress(
        z.View(), out, static_cast<size_t>(-1), in.size(),
        [&](size_t room) { rooms.push_back(room); }, c.limits);
    ASSERT_FALSE(rooms.empty());
    EXPECT_EQ(rooms.front(), c.first_room);
    EXPECT_TRUE(r.stream_end);
    EXPECT_TRUE(out.View() == in);
  }
}

// Large inputs are deflated in pieces on several threads: still one zlib
// stream that plain zlib inflates to the input, with the level's header, and
// about as small as one zlib stream (each piece sees the window before it).
TEST(ZCompress, LargeInputsInflateToTheSameBytes) {
  const std::string inputs[] = {Rows(4 << 20), Rows((9 << 20) + 123),
                                Random((5 << 20) - 1) + Rows(1 << 20)};
  const struct {
    int level;
    const char* header;
  } levels[] = {{1, "\x78\x01"}, {-1, "\x78\x9C"}, {4, "\x78\x5E"}, {9, "\x78\xDA"}};
  for (const auto& l : levels) {
    for (const std::string& in : inputs) {
      SCOPED_TRACE("level " + std::to_string(l.level) + ", " + std::to_string(in.size()) +
                   " bytes");
      MemoryStream out;
      out.Write("head");
      ZCompress(in, l.level, out);
      const std::string_view z = out.View().substr(4);
      EXPECT_EQ(z.substr(0, 2), l.header);
      EXPECT_TRUE(ZlibInflate(z, in.size()) == in);
      MemoryStream back;
      EXPECT_TRUE(ZDecompress(z, back).stream_end);
      EXPECT_TRUE(back.View() == in);
      uLongf single = compressBound(in.size());
      std::string one(single, '\0');
      compress2(reinterpret_cast<Bytef*>(one.data()), &single,
                reinterpret_cast<const Bytef*>(in.data()), in.size(), l.level);
      EXPECT_LT(static_cast<double>(z.size()), 1.02 * static_cast<double>(single) + 64);
    }
  }
}

TEST(ZCompress, LevelOutsideTheRangeIsRefused) {
  MemoryStream out;
  EXPECT_THROW(ZCompress("x", 10, out), ECompressionError);
  EXPECT_THROW(ZCompress("x", -2, out), ECompressionError);
  EXPECT_EQ(out.Size(), 0u);
}

}  // namespace
}  // namespace orva::wire
