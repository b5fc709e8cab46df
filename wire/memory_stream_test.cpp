#include "wire/memory_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orva::wire {
namespace {

// Writes at a position of a stream holding "abcdef", whose room is either
// just what it holds or far more, so that appends take both the short way
// and the growing one.
struct WriteCase {
  const char* name;
  size_t at;
  std::string bytes;
  std::string expected;
  size_t position_after;
};

class MemoryStreamWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(MemoryStreamWriteTest, LeavesTheBytesAndPositionAWriteMeans) {
  const WriteCase& c = GetParam();
  for (size_t room : {size_t{0}, size_t{8} << 20}) {
    MemoryStream s;
    s.Write("abcdef");
    s.Rewind();
    s.Reserve(room);
    s.Seek(c.at);
    s.Write(c.bytes);
    EXPECT_EQ(s.View(), c.expected) << "room " << room;
    EXPECT_EQ(s.Position(), c.position_after) << "room " << room;
    s.WriteByte('!');
    EXPECT_EQ(s.View().substr(c.position_after),
              "!" + c.expected.substr(std::min(c.expected.size(), c.position_after + 1)))
        << "room " << room;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryStreamWriteTest,
    ::testing::Values(WriteCase{"append", 6, "gh", "abcdefgh", 8},
                      WriteCase{"overwrite_inside", 1, "XY", "aXYdef", 3},
                      WriteCase{"overwrite_past_the_end", 4, "XYZ", "abcdXYZ", 7},
                      WriteCase{"past_the_end_leaves_zeros", 8, "Z", std::string("abcdef\0\0Z", 9),
                                9},
                      WriteCase{"empty_write", 3, "", "abcdef", 3},
                      WriteCase{"large_append", 6, std::string(5 << 20, 'q'),
                                "abcdef" + std::string(5 << 20, 'q'), 6 + (5 << 20)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orva::wire
