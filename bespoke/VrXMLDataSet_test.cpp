// The extract splitter against golden packet files: every byte of each
// packet it writes, and the extracts it refuses.
#include "bespoke/VrXMLDataSet.h"

#include <filesystem>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/os/temp_dir_for_tests.h"

namespace orva::bespoke {
namespace {

using ::testing::HasSubstr;

const std::string kGolden = std::string(ORVA_TESTDATA) + "/bespoke/";

struct GoldenCase {
  std::string extract;                // in testdata/bespoke
  std::vector<std::string> packets;   // DatasetIDs, in the order written
  std::vector<std::string> expected;  // golden packet files, same order
  friend void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.extract; }
};

class SplitterGoldenTest : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(SplitterGoldenTest, WritesEachPacketByteForByte) {
  const GoldenCase& c = GetParam();
  platform::testing::TempDirForTests dir;
  const std::string bdx = dir / "{9F8E7D6C-5B4A-4392-8180-706050403020}.bdx";
  std::filesystem::copy_file(kGolden + c.extract, bdx);

  TVrDataSetParser parser;
  ASSERT_TRUE(parser.VarnelExtractXMLToMIDASXMLCollection(bdx));
  std::vector<std::string> written;
  for (const platform::TGUID& id : parser.WrittenPackets())
    written.push_back(platform::GuidToString(id));
  EXPECT_EQ(written, c.packets);
  for (size_t i = 0; i < c.packets.size() && i < c.expected.size(); ++i) {
    SCOPED_TRACE(c.expected[i]);
    EXPECT_EQ(platform::testing::TempDirForTests::ReadFile(dir / (c.packets[i] + ".xml")),
              platform::testing::TempDirForTests::ReadFile(kGolden + c.expected[i]));
  }
  // The extract stays; nothing else is written beside it.
  EXPECT_TRUE(std::filesystem::exists(bdx));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            static_cast<long>(c.packets.size()) + 1);
}

const char kA[] = "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}";
const char kB[] = "{11111111-2222-4333-8444-555555555555}";
const char kC[] = "{ABCDEF01-2345-4678-89AB-CDEF01234567}";

INSTANTIATE_TEST_SUITE_P(
    Extracts, SplitterGoldenTest,
    ::testing::Values(
        // Escapes, a lower-case DatasetID, bytes 128-159 and 163 in an extract
        // declared UTF-8, zero dates with and without a time.
        GoldenCase{"two_packets.bdx", {kA, kB}, {"two_packets_a.xml", "two_packets_b.xml"}},
        // A ROWDATA without rows, and a DATAPACKET with nothing in it.
        GoldenCase{"empty_parts.bdx", {kA, kB}, {"empty_parts_a.xml", "empty_parts_b.xml"}},
        // The document element itself is the packet: it is named by its own id.
        GoldenCase{"root_packet.bdx", {kC}, {"root_packet.xml"}},
        // FIELD elements straight in ROW: the first keeps its attribute names.
        GoldenCase{"field_in_row.bdx", {kC}, {"field_in_row.xml"}},
        // string.uni values keep each character as its code point, a string
        // value its bytes and the code point of a character the code page
        // lacks; a zero date is emptied only as the whole value (with a time).
        GoldenCase{"text_values.bdx", {kC}, {"text_values.xml"}}));

TEST(SplitterTest, RefusesPacketsWithoutTheirOwnValidId) {
  struct Case {
    std::string extract;
    std::string message;
  };
  const std::string packet =
      "<METADATA><FIELDDEFS><FIELDDEF FIELDNAME=\"X\" fieldtype=\"i4\"/>"
      "</FIELDDEFS><PARAMS/></METADATA><ROWDATA><ROW><FIELDS>"
      "<FIELD N=\"X\" V=\"1\"/></FIELDS></ROW></ROWDATA>";
  const std::string first =
      std::string("<DATAPACKET DatasetID=\"") + kA + "\">" + packet + "</DATAPACKET>";
  const Case cases[] = {
      {"<E>" + first + "<DATAPACKET DatasetID=\"{nonsense}\">" + packet + "</DATAPACKET></E>",
       "Invalid DatasetID '{nonsense}' of a DATAPACKET"},
      {"<E>" + first + "<DATAPACKET>" + packet + "</DATAPACKET></E>",
       "DATAPACKET without DatasetID"},
      {"<E>" + first + first + "</E>",
       std::string("DatasetID ") + kA + " appears in more than one DATAPACKET"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    platform::testing::TempDirForTests dir;
    const std::string bdx = dir / "x.bdx";
    platform::testing::TempDirForTests::WriteFile(bdx, c.extract);
    TVrDataSetParser parser;
    try {
      parser.VarnelExtractXMLToMIDASXMLCollection(bdx);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                "TVrDatasetParser.VarnelExtractXMLToMIDASXMLCollection, Error for InFilename" +
                    bdx + "\r\n" + c.message);
    }
  }
}

TEST(SplitterTest, UnreadableOrMalformedExtractsReturnFalse) {
  platform::testing::TempDirForTests dir;
  TVrDataSetParser parser;
  EXPECT_FALSE(parser.VarnelExtractXMLToMIDASXMLCollection(dir / "missing.bdx"));
  platform::testing::TempDirForTests::WriteFile(
      dir / "bad.bdx", std::string("<E><DATAPACKET DatasetID=\"") + kA + "\"><ROWDATA>");
  EXPECT_FALSE(parser.VarnelExtractXMLToMIDASXMLCollection(dir / "bad.bdx"));
}

TEST(SplitterTest, BareFileNameWritesItsPacketsToTheCurrentFolder) {
  platform::testing::TempDirForTests dir;
  platform::testing::TempDirForTests::WriteFile(
      dir / "x.bdx", std::string("<E><DATAPACKET DatasetID=\"") + kA + "\"/></E>");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  TVrDataSetParser parser;
  const bool ok = parser.VarnelExtractXMLToMIDASXMLCollection("x.bdx");
  std::filesystem::current_path(before);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(std::filesystem::exists(dir / (std::string(kA) + ".xml")));
  EXPECT_FALSE(std::filesystem::exists(std::string("/") + kA + ".xml"));
}

TEST(SplitterTest, PacketFileThatCannotBeCreatedFails) {
  platform::testing::TempDirForTests dir;
  std::filesystem::create_directory(dir / (std::string(kA) + ".xml"));
  platform::testing::TempDirForTests::WriteFile(
      dir / "x.bdx", std::string("<E><DATAPACKET DatasetID=\"") + kA + "\"/></E>");
  TVrDataSetParser parser;
  try {
    parser.VarnelExtractXMLToMIDASXMLCollection(dir / "x.bdx");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("\r\nTVrDatasetParser.VrExtractCollectionToMIDASStartElement, "
                                    "Error creating filestream\r\n"));
  }
}

TEST(SplitterTest, EscapesByteByByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string escaped = TVrDataSetParser::EscapeXMLValue(all);
  std::string expected;
  for (int b = 0; b < 256; ++b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "&#%03d;", b);
    if (b == '"')
      expected += "&quot;";
    else if (b == '&')
      expected += "&amp;";
    else if (b == '\'')
      expected += "&apos;";
    else if (b == '<')
      expected += "&lt;";
    else if (b == '>')
      expected += "&gt;";
    else if (b <= 19 || b >= 127)
      expected += buf;
    else
      expected.push_back(static_cast<char>(b));
  }
  EXPECT_EQ(escaped, expected);
}

}  // namespace
}  // namespace orva::bespoke
