/*
 * Exercises TExternalDataRequest through parameterized suites: accepted documents and the fields
 * Parse fills, refused documents and their error prefixes, the RUNPARAM cut-off arithmetic, the
 * case-insensitive lookup and line rejoining of the local report definition, IsReportCurrent's
 * version comparison, SetLastRun against a fixed cutoff, and CheckID with Reset. Each test builds
 * its own TEMISConfig that outlives the request, and the definition tests point SQLScriptPath at a
 * fresh temporary folder so each sees only the file it writes.
 */
#include "emis/plugin/DataRequest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "emis/plugin/plugin_error.h"
#include "platform/os/temp_dir_for_tests.h"

namespace orva::emis::plugin {
namespace {

using common::ExtractionStatus;
using Datasets = std::vector<std::pair<std::string, std::string>>;

// Expected GUID, Data, CodedRecord and Datasets after parsing text; name also names the
// instantiated test.
struct ParseCase {
  std::string name;
  std::string text;
  std::string guid;
  std::string data;
  bool coded;
  Datasets datasets;
};

class RequestParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(RequestParseTest, ReadsTheDocument) {
  TEMISConfig config;
  // A folder that does not exist makes every GUID in these cases miss its local definition, so the
  // parse only logs that.
  config.SQLScriptPath = "/nonexistent";
  TExternalDataRequest request(config);
  // Progress fields are set to non-default values to show Parse leaves them as they were.
  request.Number = 7;
  request.Status = ExtractionStatus::kOutOfDate;
  request.Parse(GetParam().text);
  EXPECT_EQ(request.GUID, GetParam().guid);
  EXPECT_EQ(request.Data, GetParam().data);
  EXPECT_EQ(request.CodedRecord, GetParam().coded);
  EXPECT_EQ(request.Datasets, GetParam().datasets);
  EXPECT_EQ(request.Number, 7);  // the parse leaves the progress alone
  EXPECT_EQ(request.Status, ExtractionStatus::kOutOfDate);
}

// The cases show upper-casing reaching names as well as values, CodedRecord set only by the
// GETCODEDRECORD method, a DATASET without TARGETTABLE getting "", only the first DATASETS
// element's direct children being read (B under GROUP and C under the second DATASETS are
// skipped), and a document without data sets.
INSTANTIATE_TEST_SUITE_P(
    Documents, RequestParseTest,
    ::testing::Values(
        ParseCase{"ReportModeTwoDataSets",
                  "<REQUEST GUID=\"{R1}\" METHOD=\"RUNREPORT\"><RUNPARAM>1,0,0</RUNPARAM>"
                  "<DATASETS><DATASET DATASETNAME=\"{S1}\" TARGETTABLE=\"T_ONE\"/>"
                  "<DATASET DATASETNAME=\"{S2}\" TARGETTABLE=\"DBO.T_TWO\"/></DATASETS></REQUEST>",
                  "{R1}",
                  "",
                  false,
                  {{"{S1}", "T_ONE"}, {"{S2}", "DBO.T_TWO"}}},
        ParseCase{"CodedMode",
                  "<R METHOD=\"GETCODEDRECORD\" DATA=\"4711\"><DATASETS>"
                  "<DATASET DATASETNAME=\"EVENTS\" TARGETTABLE=\"EV\"/>"
                  "<DATASET DATASETNAME=\"PATIENT\"/></DATASETS></R>",
                  "",
                  "4711",
                  true,
                  {{"EVENTS", "EV"}, {"PATIENT", ""}}},
        ParseCase{"LowerCaseReadsUpperCased",
                  "<request guid=\"{ab-cd}\" method=\"getcodedrecord\" data=\"12\">"
                  "<datasets><dataset datasetname=\"events\" targettable=\"my_events\"/>"
                  "</datasets></request>",
                  "{AB-CD}",
                  "12",
                  true,
                  {{"EVENTS", "MY_EVENTS"}}},
        ParseCase{"NestedDatasetsFoundOnlyDirectChildrenCount",
                  "<R><OUTER><DATASETS><DATASET DATASETNAME=\"A\" TARGETTABLE=\"TA\"/>"
                  "<GROUP><DATASET DATASETNAME=\"B\" TARGETTABLE=\"TB\"/></GROUP>"
                  "</DATASETS></OUTER><DATASETS><DATASET DATASETNAME=\"C\"/></DATASETS></R>",
                  "",
                  "",
                  false,
                  {{"A", "TA"}}},
        ParseCase{"NoDatasets", "<R GUID=\"G\"/>", "G", "", false, {}}),
    [](const auto& info) { return info.param.name; });

// The lookup upper-cases "x" to match X and returns the first of the duplicates; both entries
// still count, and an index past the end gives "".
TEST(RequestTest, DuplicateNamesUseTheFirstTable) {
  TEMISConfig config;
  TExternalDataRequest request(config);
  request.Parse(
      "<R><DATASETS><DATASET DATASETNAME=\"X\" TARGETTABLE=\"FIRST\"/>"
      "<DATASET DATASETNAME=\"X\" TARGETTABLE=\"SECOND\"/></DATASETS></R>");
  EXPECT_EQ(request.GetTargetTable("x"), "FIRST");
  EXPECT_EQ(request.GetTargetTable("Y"), "");
  EXPECT_EQ(request.DatasetCount(), 2);
  EXPECT_EQ(request.GetDatasetName(5), "");
}

struct RefusedCase {
  std::string name;
  std::string text;
  // Compared as a prefix of the exception text, since the invalid-XML message carries the whole
  // request after it.
  std::string message_start;
};

class RequestRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RequestRefusedTest, FailsWithAClearText) {
  TEMISConfig config;
  TExternalDataRequest request(config);
  // FAIL inside the try reports a document that was accepted; any other exception type escapes and
  // fails the test as well.
  try {
    request.Parse(GetParam().text);
    FAIL() << "parsed";
  } catch (const EEMISPluginError& e) {
    EXPECT_EQ(std::string(e.what()).substr(0, GetParam().message_start.size()),
              GetParam().message_start);
  }
  EXPECT_TRUE(request.Datasets.empty());  // nothing of a refused request is kept
}

// Messages quote the upper-cased text, so the path GUID reads back in capitals; the GUID cases
// cover parent steps, a backslash and a drive prefix, and the table cases a name carrying SQL and
// one with a quote.
INSTANTIATE_TEST_SUITE_P(
    Documents, RequestRefusedTest,
    ::testing::Values(
        RefusedCase{"NotXml", "not <xml", "Invalid XML \r\nNOT <XML"},
        RefusedCase{"Empty", "", "Invalid XML \r\n"},
        RefusedCase{"PathGuid", "<R GUID=\"../../etc/passwd\"/>",
                    "Invalid GUID (../../ETC/PASSWD)"},
        RefusedCase{"BackslashGuid", "<R GUID=\"A\\B\"/>", "Invalid GUID"},
        RefusedCase{"DriveGuid", "<R GUID=\"C:X\"/>", "Invalid GUID"},
        RefusedCase{"TableWithSql",
                    "<R><DATASETS><DATASET DATASETNAME=\"A\" "
                    "TARGETTABLE=\"T (A) VALUES (1); DROP TABLE U; --\"/></DATASETS></R>",
                    "Invalid target table name (T (A) VALUES (1); DROP TABLE U; --)"},
        RefusedCase{"TableWithQuote",
                    "<R><DATASETS><DATASET DATASETNAME=\"A\" TARGETTABLE=\"T'\"/></DATASETS></R>",
                    "Invalid target table name"}),
    [](const auto& info) { return info.param.name; });

// The expected numbers after repetition, zero-filling and the minimum floor, not the numbers
// written in text.
struct RunParamCase {
  std::string text;
  int32_t minimum;
  int32_t days, hours, minutes;  // the age limit applied
};

class RunParamTest : public ::testing::TestWithParam<RunParamCase> {};

TEST_P(RunParamTest, CutoffLiesTheAgeLimitBeforeNow) {
  const TDateTime now = EncodeDate(2020, 6, 15) + EncodeTime(12, 0, 0, 0);
  const RunParamCase& c = GetParam();
  TDateTime cutoff = TExternalDataRequest::RunParamToCutoff(c.text, c.minimum, now);
  // Built the same way the cut-off is, so the tolerance of 1e-9 days, well under a millisecond,
  // only absorbs rounding.
  double expected = now - c.days - c.hours / 24.0 - c.minutes / 1440.0;
  EXPECT_NEAR(cutoff, expected, 1e-9) << c.text;
}

// "5" repeats into all three fields, "2," zero-fills, "" returns now even with a minimum of 30,
// "0,0,10" is raised to 30 but "0,0,45" and "0,1,10" are not, " 3, 4,x" reads x as 0, and a fourth
// number is ignored.
INSTANTIATE_TEST_SUITE_P(
    Texts, RunParamTest,
    ::testing::Values(RunParamCase{"1,2,30", 0, 1, 2, 30}, RunParamCase{"5", 0, 5, 5, 5},
                      RunParamCase{"2,", 0, 2, 0, 0}, RunParamCase{"", 30, 0, 0, 0},
                      RunParamCase{"0,0,0", 0, 0, 0, 0}, RunParamCase{"0,0,10", 30, 0, 0, 30},
                      RunParamCase{"0,0,45", 30, 0, 0, 45}, RunParamCase{"0,1,10", 30, 0, 1, 10},
                      RunParamCase{" 3, 4,x", 0, 3, 4, 0}, RunParamCase{"1,2,3,4", 0, 1, 2, 3}));

TEST(RunParamTest, ParseTakesTheFirstRunParamAndTheMinimum) {
  TEMISConfig config;
  config.MinimumMinutes = 90;
  TExternalDataRequest request(config);
  const TDateTime before = Now();
  // The nested "0,0,0" comes first depth-first, so it is used and floored to the 90-minute
  // minimum; the root-level "9" would have given nine days.
  request.Parse("<R><X><RUNPARAM>0,0,0</RUNPARAM></X><RUNPARAM>9</RUNPARAM></R>");
  // Two seconds, as a fraction of a day, allow for time passing between before and the Now()
  // inside Parse.
  EXPECT_NEAR(request.Cutoff, before - 90 / 1440.0, 2.0 / 86400);
}

std::string Report(const std::string& guid, const std::string& version) {
  // The Version element is left out when version is empty, for the missing-version case.
  return "<Report><GUID>" + guid + "</GUID>" +
         (version.empty() ? "" : "<Version>" + version + "</Version>") + "</Report>";
}

std::string Enquiry(const std::string& reports) {
  return "<EnquiryDocument>" + reports + "</EnquiryDocument>";
}

// The report definition of a request in a file cache of its own.
class ReportDefinitionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own temporary folder as the definition cache.
    config_.SQLScriptPath = dir_.path();
    request_ = std::make_unique<TExternalDataRequest>(config_);
  }
  // Parses a request for search {S1} whose report definition file holds text.
  void WithLocalDefinition(const std::string& text) {
    // Written with a lower-case extension although EQDFileName ends in .EQD, so reading it depends
    // on the case-insensitive search; the file must exist before Parse, which loads the
    // definition, and "{rep}" and "{s1}" are upper-cased to "{REP}" and "{S1}".
    platform::testing::TempDirForTests::WriteFile(dir_ / "{REP}.eqd", text);
    request_->Parse("<R GUID=\"{rep}\"><DATASETS><DATASET DATASETNAME=\"{s1}\"/></DATASETS></R>");
  }

  platform::testing::TempDirForTests dir_;
  TEMISConfig config_;
  std::unique_ptr<TExternalDataRequest> request_;
};

TEST_F(ReportDefinitionTest, FileIsFoundWithoutRegardToCaseAndReadAsLines) {
  // A lone LF, a CRLF and an unterminated last line all end with CRLF.
  WithLocalDefinition("<EnquiryDocument>\n<Report/>\r\n</EnquiryDocument>");
  EXPECT_EQ(request_->EQDFileName(), dir_.path() + "/{REP}.EQD");
  EXPECT_EQ(request_->Definition, "<EnquiryDocument>\r\n<Report/>\r\n</EnquiryDocument>\r\n");
}

TEST_F(ReportDefinitionTest, MissingFileLeavesTheDefinitionEmpty) {
  // No file exists for this GUID, so Definition stays empty and IsReportCurrent gives false
  // without comparing versions.
  request_->Parse("<R GUID=\"{NONE}\"/>");
  EXPECT_EQ(request_->Definition, "");
  EXPECT_FALSE(request_->IsReportCurrent(Enquiry(Report("{S1}", "1"))));
}

struct CurrentCase {
  std::string name;
  std::string local;
  std::string api;
  bool current;
};

class IsReportCurrentTest : public ReportDefinitionTest,
                            public ::testing::WithParamInterface<CurrentCase> {};

TEST_P(IsReportCurrentTest, ComparesTheVersions) {
  WithLocalDefinition(GetParam().local);
  EXPECT_EQ(request_->IsReportCurrent(GetParam().api), GetParam().current);
}

// Local GUIDs come from the file, which is not upper-cased, so "{s1}" misses "{S1}" and counts as
// version 0; with duplicates the first matching local report is used (9, not 1); the API report's
// GUID is never compared; API texts that are empty, not XML or without a report give false.
INSTANTIATE_TEST_SUITE_P(
    Versions, IsReportCurrentTest,
    ::testing::Values(
        CurrentCase{"ApiNewer", Enquiry(Report("{S1}", "2")), Enquiry(Report("{S1}", "3")), true},
        CurrentCase{"Equal", Enquiry(Report("{S1}", "3")), Enquiry(Report("{S1}", "3")), true},
        CurrentCase{"LocalNewer", Enquiry(Report("{S1}", "4")), Enquiry(Report("{S1}", "3")),
                    false},
        CurrentCase{"MatchingReportChosen",
                    Enquiry(Report("{S0}", "1") + Report("{S1}", "9") + Report("{S1}", "1")),
                    Enquiry(Report("{S1}", "5")), false},
        CurrentCase{"NoMatchingGuidCountsAsZero", Enquiry(Report("{OTHER}", "9")),
                    Enquiry(Report("{X}", "0")), true},
        CurrentCase{"GuidComparedWithCase", Enquiry(Report("{s1}", "9")),
                    Enquiry(Report("{S1}", "0")), true},
        CurrentCase{"LocalVersionMissing", Enquiry(Report("{S1}", "")),
                    Enquiry(Report("{S1}", "0")), true},
        CurrentCase{"LocalVersionZero", Enquiry(Report("{S1}", "0")), Enquiry(Report("{S1}", "0")),
                    true},
        CurrentCase{"ApiWithoutReport", Enquiry(Report("{S1}", "1")), Enquiry(""), false},
        CurrentCase{"ApiNotXml", Enquiry(Report("{S1}", "1")), "<<<", false},
        CurrentCase{"ApiEmpty", Enquiry(Report("{S1}", "1")), "", false}),
    [](const auto& info) { return info.param.name; });

struct LastRunCase {
  std::string text;
  ExtractionStatus status;
};

class SetLastRunTest : public ::testing::TestWithParam<LastRunCase> {};

TEST_P(SetLastRunTest, RecentEnoughOrOutOfDate) {
  TEMISConfig config;
  TExternalDataRequest request(config);
  // Noon as Cutoff; last runs are read with the default config's format settings.
  request.Cutoff = EncodeDate(2020, 6, 15) + EncodeTime(12, 0, 0, 0);
  request.SetLastRun(GetParam().text);
  EXPECT_EQ(request.Status, GetParam().status) << GetParam().text;
}

// One second after the cutoff is finished, exactly at it is out of date, unreadable or empty texts
// become the zero date and so are out of date, and a date-only text for the following day is
// finished.
INSTANTIATE_TEST_SUITE_P(
    Texts, SetLastRunTest,
    ::testing::Values(LastRunCase{"15/06/2020 12:00:01", ExtractionStatus::kFinished},
                      LastRunCase{"15/06/2020 12:00:00", ExtractionStatus::kOutOfDate},
                      LastRunCase{"14/06/2020 23:00:00", ExtractionStatus::kOutOfDate},
                      LastRunCase{"16/06/2020", ExtractionStatus::kFinished},
                      LastRunCase{"not a date", ExtractionStatus::kOutOfDate},
                      LastRunCase{"", ExtractionStatus::kOutOfDate}));

TEST(RequestTest, CheckIDAndReset) {
  TEMISConfig config;
  TExternalDataRequest request(config);
  try {
    // With Number still 0 the first error is raised whatever id is passed.
    request.CheckID(1);
    FAIL();
  } catch (const EEMISPluginError& e) {
    EXPECT_STREQ(e.what(), "A dataset has not been requested");
  }
  request.Number = 1;
  request.CheckID(1);
  try {
    request.CheckID(2);
    FAIL();
  } catch (const EEMISPluginError& e) {
    EXPECT_STREQ(e.what(), "Invalid status request, currently processing request 1");
  }
  // Parse keeps Number, and Current 1 lies past the only data set, so CurrentDatasetName gives "".
  request.Parse("<R GUID=\"G\"><DATASETS><DATASET DATASETNAME=\"A\"/></DATASETS></R>");
  request.Current = 1;
  EXPECT_EQ(request.CurrentDatasetName(), "");
  // Reset clears progress and parsed data alike.
  request.Reset();
  EXPECT_EQ(request.Number, 0);
  EXPECT_EQ(request.GUID, "");
  EXPECT_EQ(request.DatasetCount(), 0);
  EXPECT_EQ(request.Current, 0);
}

}  // namespace
}  // namespace orva::emis::plugin
