// Reading the bespoke data request.
#include "bespoke/bespoke_request.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace orva::bespoke {
namespace {

std::vector<std::string> Sets(const BespokeRequest& r) {
  std::vector<std::string> out;
  for (const BespokeDataSet& d : r.datasets) out.push_back(d.name + "=" + d.target_table);
  return out;
}

TEST(BespokeRequestTest, ReadsGuidAndDirectDataSetsOfTheFirstDatasets) {
  struct Case {
    std::string text;
    std::string guid;
    std::vector<std::string> sets;
  };
  const Case cases[] = {
      {"<BESPOKEDATA GUID=\"G1\"><EXTRACT Proc=\"P\"/><DATASETS>"
       "<DATASET DATASETNAME=\"{a}\" TARGETTABLE=\"T1\"/>"
       "<DATASET DATASETNAME=\"{b}\" TARGETTABLE=\"T2\"/></DATASETS></BESPOKEDATA>",
       "G1",
       {"{a}=T1", "{b}=T2"}},
      // Names in any case; values as written; missing attributes empty.
      {"<bespokedata guid=\"g2\"><datasets><Dataset DataSetName=\"x\"/></datasets></bespokedata>",
       "g2",
       {"x="}},
      // The first DATASETS in document order, however deep; deeper DATASETs do not count.
      {"<R GUID=\"G\"><A><DATASETS><DATASET DATASETNAME=\"1\" TARGETTABLE=\"T\"/>"
       "<G><DATASET DATASETNAME=\"deep\" TARGETTABLE=\"T\"/></G></DATASETS></A>"
       "<DATASETS><DATASET DATASETNAME=\"2\" TARGETTABLE=\"T\"/></DATASETS></R>",
       "G",
       {"1=T"}},
      // ANSI bytes stay the same bytes.
      {"<R GUID=\"\xA3\"/>", "\xA3", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const BespokeRequest r = ReadRequest(c.text);
    EXPECT_EQ(r.guid, c.guid);
    EXPECT_EQ(Sets(r), c.sets);
  }
}

TEST(BespokeRequestTest, TextWithoutDocumentElementIsRefused) {
  for (const std::string text : {"", "not xml", "<R><unclosed></R>"}) {
    try {
      ReadRequest(text);
      ADD_FAILURE() << text;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid BespokeData RequestXML \r\n" + text);
    }
  }
}

}  // namespace
}  // namespace orva::bespoke
