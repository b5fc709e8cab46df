/*
 * Tests the loader of EMIS result documents against real databases, and the data module's load on
 * a worker thread. Col, Row and Response build compact ResponseDocuments. ResultTable::Load runs
 * TLoadDataThread::Execute on the test thread, and Rows reads the res table back as name|date|note
 * strings. The parameterised suites cover each backend, the error texts, and the exact INSERT text
 * for each IntDBType. LoadDataSetTest starts loads through TDMEMIS::LoadDataSet and pumps posted
 * work until LoadState leaves kLoading.
 */
#include "emis/plugin/LoadDataThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "common/vrParseData.h"
#include "data/dataset.h"
#include "data/recording_connection_for_tests.h"
#include "emis/plugin/ansi_document.h"
#include "emis/plugin/plugin_error.h"
#include "emis/plugin/plugin_for_tests.h"
#include "emis/plugin/uEMISDM.h"
#include "platform/automation/main_loop.h"
#include "platform/concurrency/poll_until_for_tests.h"
#include "platform/os/temp_dir_for_tests.h"
#include "platform/text/ansi.h"

namespace orva::emis::plugin {
namespace {

using common::LoadState;
using data::testing::Backend;
using data::testing::TestDatabase;
using Cols = std::vector<std::pair<std::string, std::string>>;  // ID, value

// One result cell; the loader pairs a value with its column by this ID, not by the cell's position
// in the row.
std::string Col(const std::string& id, const std::string& value) {
  return "<Col><ID>" + id + "</ID><Val>" + value + "</Val></Col>";
}

// Passing fewer cells than there are headers builds the short rows that the loader skips.
std::string Row(const Cols& cols) {
  std::string out = "<Row>";
  for (const auto& [id, value] : cols) out += Col(id, value);
  return out + "</Row>";
}

// A compact ResponseDocument: each column wrapped in <Column>, no white space.
std::string Response(const std::string& guid, const Cols& headers, const std::string& rows) {
  // Failure texts quote the Name "Search one". The guid picks the data set, and the match ignores
  // case: the first test's "{s1}" still loads into the "{S1}" data set.
  std::string out = "<ResponseDocument><ReportID><GUID>" + guid +
                    "</GUID><Name>Search one</Name></ReportID><ColumnInformation>";
  for (const auto& [id, header] : headers) {
    out += "<Column><ID>" + id + "</ID><Header>" + header + "</Header></Column>";
  }
  return out + "</ColumnInformation><Rows>" + rows + "</Rows></ResponseDocument>";
}

// The IDs 1 to 3 feed the three columns of res. "Date Of Birth" reaches dateofbirth, so a header
// is matched to its field without its spaces and without regard to case.
const Cols kHeaders = {{"1", "Name"}, {"2", "Date Of Birth"}, {"3", "Note"}};

// A database with the result table; false when the backend cannot run here.
class ResultTable {
 protected:
  // Returns false when the backend has no connection string, so SetUp can skip; db_ is already set
  // then, which SkipReason needs.
  bool OpenDatabase(Backend backend) {
    db_ = std::make_unique<TestDatabase>(backend);
    if (db_->ConnectionString().empty()) return false;
    testing::UseDatabase(*db_, config_);
    dm_ = std::make_unique<TDMEMIS>(config_);
    dm_->Login(testing::kFirebirdUser, "");
    // Created without quotes in lower case; the request names it upper-cased.
    // A dialect 1 client writes no DATE column into the test's dialect 3
    // Firebird database: the date-and-time type stands in.
    const std::string date_type = backend == Backend::kFirebird ? "timestamp" : "date";
    dm_->ExecSQL("create table res (name varchar(8), dateofbirth " + date_type +
                 ", note varchar(20))");
    return true;
  }

  // Runs the scan on this thread for a request whose data set {S1} goes to table.
  std::string Load(const std::string& document, const std::string& table = "RES",
                   int* changed_values = nullptr) {
    // Only Execute is called, so no worker thread runs and OnTerminate is never called.
    TLoadDataThread thread;
    thread.Document = document;
    thread.Datasets = {{"{S1}", table}};
    thread.IntDBType = config_.IntDBType;
    thread.Interface = config_.Interface;
    thread.FormatSettings = config_.FormatSettings;
    // Read on each call, so a connection swapped in through UseConnection (as the statement test
    // does) is the one the load uses.
    thread.Connection = dm_->Connection();
    thread.Execute();
    // Read before the thread object goes out of scope at the return.
    if (changed_values != nullptr) *changed_values = thread.ChangedValues();
    return thread.ErrorText();
  }

  // name|date as dd/mm/yyyy|note, in name order.
  std::vector<std::string> Rows() {
    // Reads through a connection from db_->Open(), not through the module's.
    data::Dataset rows(db_->Open(), "SELECT name, dateofbirth, note FROM res ORDER BY name");
    rows.Open();
    std::vector<std::string> out;
    for (; !rows.Eof(); rows.Next()) {
      std::string date = "<null>";
      if (!rows.Fields(1).IsNull()) {
        // Formats the date as dd/mm/yyyy, so an expected row reads the same whether the column is
        // a date or, on Firebird, a timestamp.
        date = FormatDateTime("dd/mm/yyyy", rows.Fields(1).AsDateTime());
      }
      // A NULL shows as "<null>", which tells a stored NULL apart from an empty string.
      out.push_back((rows.Fields(0).IsNull() ? "<null>" : rows.Fields(0).AsString()) + "|" + date +
                    "|" + (rows.Fields(2).IsNull() ? "<null>" : rows.Fields(2).AsString()));
    }
    return out;
  }

  std::unique_ptr<TestDatabase> db_;
  TEMISConfig config_;
  std::unique_ptr<TDMEMIS> dm_;
};

class LoadDataThreadTest : public ResultTable, public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp ends the test before its body runs.
    if (!OpenDatabase(GetParam())) GTEST_SKIP() << db_->SkipReason();
  }
};

TEST_P(LoadDataThreadTest, LoadsEveryRowWithItsConversions) {
  // "&amp;lt;" is decoded once to "&lt;" and kept as text. A date of "N" stores NULL, "2004"
  // stores 01/01/2004 and "03/2004" stores 01/03/2004. An empty note stores NULL, and "d-too-long"
  // is cut to the varchar(8) width as "d-too-lo".
  const std::string rows =
      Row({{"1", "a&amp;lt;b"}, {"2", "N"}, {"3", "x&amp;apos;y &quot;q&quot;"}}) +
      Row({{"1", "b"}, {"2", "2004"}, {"3", ""}}) +
      Row({{"1", "c"}, {"2", "03/2004"}, {"3", "O'Hara"}}) +
      Row({{"1", "d-too-long"}, {"2", "25/12/2006"}, {"3", "&lt;&gt;&amp;"}});
  EXPECT_EQ(Load(Response("{s1}", kHeaders, rows)), "");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a&lt;b|<null>|x&apos;y \"q\"", "b|01/01/2004|<null>",
                                              "c|01/03/2004|O'Hara", "d-too-lo|25/12/2006|<>&"}));
}

// Characters the code page lacks reach the document as references to them;
// the load stores them whole where the column holds them, else the code
// page's form, counting (and logging) each change. Firebird's connection
// speaks WIN1252, so none of its columns holds them.
TEST_P(LoadDataThreadTest, TextKeepsEveryCharacterOrCountsEachChange) {
  // Builds the document as the API sends it: wide text with the placeholders @1 and @2, which are
  // replaced below by characters written out as escapes.
  std::u16string wide = platform::AnsiToWide(
      Response("{S1}", kHeaders,
               Row({{"1", "@1"}, {"2", "N"}, {"3", "@2"}}) +
                   // A reference written as text stays text.
                   Row({{"1", "plain"}, {"2", "N"}, {"3", "&amp;#321; caf\xE9"}})));
  wide.replace(wide.find(u"@1"), 2, u"\u0141\u00f3d\u017a");
  wide.replace(wide.find(u"@2"), 2, u"\u20ac \u0141\U0001F600 x");
  // AnsiDocument keeps the characters the code page has as single bytes and writes each of the
  // others as a reference, as the check below shows for the first name.
  const std::string document = AnsiDocument(wide);
  EXPECT_NE(document.find("&#321;\xF3"
                          "d&#378;"),
            std::string::npos);
  int changed = -1;
  EXPECT_EQ(Load(document, "RES", &changed), "");
  const bool firebird = GetParam() == Backend::kFirebird;
  // The count is per value, not per character. On Firebird the first row's name and note are each
  // narrowed once, giving 2; the other backends store both whole, giving 0.
  EXPECT_EQ(changed, firebird ? 2 : 0);
  if (firebird) {
    // On Firebird each missing character becomes one "?". The euro keeps its code-page byte, and
    // the surrogate-pair emoji gives a single "?".
    EXPECT_EQ(Rows(), (std::vector<std::string>{"?\xF3"
                                                "d?|<null>|\x80 ?? x",
                                                "plain|<null>|&#321; caf\xE9"}));
    return;
  }
  const std::vector<std::string> rows = Rows();
  // The second row's "&amp;#321;" decodes once to "&#321;" and stays text, since only a real
  // reference in the document becomes a character.
  EXPECT_NE(std::find(rows.begin(), rows.end(), "plain|<null>|&#321; caf\xE9"), rows.end());
  // Compared in the database, since our fields read texts as ANSI.
  data::Dataset ds(db_->Open(), "SELECT COUNT(*) FROM res WHERE name = :n AND note = :t");
  // The parameters are wide strings, so the comparison happens in the database on the full
  // characters; reading the fields back would narrow them to ANSI.
  ds.params()[0].SetDataType(ftWideString);
  ds.params()[0].SetValue(Variant(std::u16string(u"\u0141\u00f3d\u017a")));
  ds.params()[1].SetDataType(ftWideString);
  ds.params()[1].SetValue(Variant(std::u16string(u"\u20ac \u0141\U0001F600 x")));
  ds.Open();
  EXPECT_EQ(ds.Fields(0).AsInteger(), 1);
}

TEST_P(LoadDataThreadTest, RowsAreReadInsideTheirOwnTagsAndByColumnID) {
  const std::string rows =
      Row({{"1", "short"}, {"2", "01/01/2001"}}) +                       // short: skipped
      "<Row></Row>" +                                                    // empty: skipped
      Row({{"3", "third"}, {"1", "misordered"}, {"2", "02/02/2002"}}) +  // by ID
      Row({{"1", "last"}, {"2", "N"}, {"3", "z"}});
  // The two-cell row and the empty row are skipped. In the third row the cells are matched by ID,
  // so "misordered" goes to name, where it is cut to "misorder", and "third" goes to note.
  EXPECT_EQ(Load(Response("{S1}", kHeaders, rows)), "");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"last|<null>|z", "misorder|02/02/2002|third"}));
}

// Numbers go whole whatever the size the database gives their field (for a
// decimal its scale); only text is cut to its width.
TEST_P(LoadDataThreadTest, OnlyTextIsCutToItsWidth) {
  // A dialect 1 client creates no 64-bit decimal in the test's dialect 3
  // Firebird database: nine digits stand in there.
  const std::string decimal = GetParam() == Backend::kFirebird ? "decimal(9,2)" : "decimal(10,2)";
  // Worked values for the rows below: varchar(9) cuts the first label to "Zo\xEB's \"lo".
  // 1234567.89 is kept whole despite its field's size, and -2147483648 arrives as INT32_MIN. An
  // empty cell stores NULL in every type.
  dm_->ExecSQL("create table nums (n integer, amount " + decimal +
               ", ratio float, label varchar(9))");
  const Cols headers = {{"1", "N"}, {"2", "Amount"}, {"3", "Ratio"}, {"4", "Label"}};
  const std::string rows =
      Row({{"1", "42"}, {"2", "1234567.89"}, {"3", "0.125"}, {"4", "Zo\xEB's \"long\" label"}}) +
      Row({{"1", "-2147483648"}, {"2", "-0.05"}, {"3", "-2500000.5"}, {"4", "plain"}}) +
      Row({{"1", ""}, {"2", ""}, {"3", ""}, {"4", ""}});
  ASSERT_EQ(Load(Response("{S1}", headers, rows), "NUMS"), "");
  // Puts the NULL row last and the others in descending order of n, giving 42, then INT32_MIN,
  // then NULL.
  data::Dataset q(db_->Open(),
                  "SELECT n, amount, ratio, label FROM nums "
                  "ORDER BY CASE WHEN n IS NULL THEN 1 ELSE 0 END, n DESC");
  q.Open();
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.Fields(0).AsInteger(), 42);
  EXPECT_DOUBLE_EQ(q.Fields(1).AsFloat(), 1234567.89);
  EXPECT_DOUBLE_EQ(q.Fields(2).AsFloat(), 0.125);
  EXPECT_EQ(q.Fields(3).AsString(), "Zo\xEB's \"lo");
  q.Next();
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.Fields(0).AsInteger(), INT32_MIN);
  EXPECT_DOUBLE_EQ(q.Fields(1).AsFloat(), -0.05);
  EXPECT_DOUBLE_EQ(q.Fields(2).AsFloat(), -2500000.5);
  EXPECT_EQ(q.Fields(3).AsString(), "plain");
  q.Next();
  ASSERT_FALSE(q.Eof());
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(q.Fields(i).IsNull()) << i;
}

// An indented document: the header scan stays inside its block and the rows
// are read between the line breaks.
TEST_P(LoadDataThreadTest, PrettyPrintedDocumentLoads) {
  // Has CR LF and indentation between the tags, a leap day (29/02/2000), and a second row whose
  // cells run in reverse ID order.
  const std::string document =
      "<?xml version=\"1.0\"?>\r\n<ResponseDocument>\r\n  <ReportID>\r\n"
      "    <GUID>{S1}</GUID>\r\n    <Name>Search one</Name>\r\n  </ReportID>\r\n"
      "  <ColumnInformation>\r\n"
      "    <Column>\r\n      <ID>1</ID>\r\n      <Header>Name</Header>\r\n    </Column>\r\n"
      "    <Column>\r\n      <ID>2</ID>\r\n      <Header>Date Of Birth</Header>\r\n"
      "    </Column>\r\n"
      "    <Column>\r\n      <ID>3</ID>\r\n      <Header>Note</Header>\r\n    </Column>\r\n"
      "  </ColumnInformation>\r\n  <Rows>\r\n"
      "    <Row>\r\n      <Col>\r\n        <ID>1</ID>\r\n        <Val>p</Val>\r\n      </Col>\r\n"
      "      <Col><ID>2</ID><Val>29/02/2000</Val></Col>\r\n"
      "      <Col><ID>3</ID><Val>first</Val></Col>\r\n    </Row>\r\n"
      "    <Row>\r\n      <Col><ID>3</ID><Val>second</Val></Col>\r\n"
      "      <Col><ID>2</ID><Val>N</Val></Col>\r\n"
      "      <Col><ID>1</ID><Val>q</Val></Col>\r\n    </Row>\r\n"
      "  </Rows>\r\n</ResponseDocument>\r\n";
  EXPECT_EQ(Load(document), "");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"p|29/02/2000|first", "q|<null>|second"}));
}

// Each instance is named after its backend, so a failure shows which database it ran on.
INSTANTIATE_TEST_SUITE_P(Backends, LoadDataThreadTest,
                         ::testing::ValuesIn(data::testing::AllBackends()),
                         [](const auto& info) { return data::testing::BackendName(info.param); });

// One document that must fail, together with the error text it must give.
struct FailureCase {
  std::string name;
  std::string document;
  std::string table;
  std::string message;  // between the name line and the values
};

class LoadDataThreadFailureTest : public ResultTable, public ::testing::TestWithParam<FailureCase> {
 protected:
  void SetUp() override {
    // Runs on SQLite over ODBC only, since these error texts do not depend on the backend.
    if (!OpenDatabase(Backend::kSqliteOdbc)) GTEST_SKIP() << db_->SkipReason();
  }
};

TEST_P(LoadDataThreadFailureTest, EndsWithTheErrorText) {
  const FailureCase& c = GetParam();
  std::string error = Load(c.document, c.table);
  // A row error ends with "\n [" and the values of the last written row. Cutting at the last "\n
  // [" compares only the heading and the message; a text without that tail is kept whole.
  EXPECT_EQ(error.substr(0, error.rfind("\n [")), "Error loading xml \"Search one\"\n" + c.message);
  // Every case but InvalidDate fails before its first INSERT, so the table stays empty;
  // InvalidDate fails on its second row, after kRow has been written.
  EXPECT_TRUE(Rows().empty() || c.name == "InvalidDate");
}

// A row that loads: name "n", no date ("N" gives NULL) and note "x".
const std::string kRow = Row({{"1", "n"}, {"2", "N"}, {"3", "x"}});

// GuidOfNoDataSet shows that a GUID with no data set leaves the table name empty, so the first
// header is not found. TableNameWithSql shows that a target that is not a plain name is refused
// before any row is written.
INSTANTIATE_TEST_SUITE_P(
    Documents, LoadDataThreadFailureTest,
    ::testing::Values(
        FailureCase{"DuplicateHeader",
                    Response("{S1}", {{"1", "Name"}, {"2", "NAME"}, {"3", "Note"}}, kRow), "RES",
                    "Duplicate field name found in xml (NAME)"},
        FailureCase{"UnknownField",
                    Response("{S1}", {{"1", "Name"}, {"2", "Age"}, {"3", "Note"}}, kRow), "RES",
                    "Field (Age) not found in table (RES)"},
        FailureCase{"GuidOfNoDataSet", Response("{OTHER}", kHeaders, kRow), "RES",
                    "Field (Name) not found in table ()"},
        FailureCase{"FewerColumnsThanFields",
                    Response("{S1}", {{"1", "Name"}, {"3", "Note"}}, kRow), "RES",
                    "Table (RES) has 3 fields but the result has 2 columns"},
        FailureCase{"RowWithoutAColumnsID",
                    Response("{S1}", kHeaders, Row({{"1", "n"}, {"1", "N"}, {"3", "x"}})), "RES",
                    "Row without a value for column 2"},
        FailureCase{"RowWithAValueForNoColumn",
                    Response("{S1}", kHeaders, Row({{"1", "n"}, {"2", "N"}, {"9", "x"}})), "RES",
                    "Row with a value for no column (ID 9)"},
        FailureCase{"RepeatedColumnID",
                    Response("{S1}", {{"1", "Name"}, {"2", "Date Of Birth"}, {"1", "Note"}},
                             Row({{"1", "5"}, {"2", "N"}, {"3", "Bo"}})),
                    "RES", "Duplicate column ID found in xml (1)"},
        FailureCase{"TableNameWithSql", Response("{S1}", kHeaders, kRow), "RES; DROP TABLE RES",
                    "Invalid target table name (RES; DROP TABLE RES)"},
        FailureCase{
            "InvalidDate",
            Response("{S1}", kHeaders, kRow + Row({{"1", "m"}, {"2", "31/02/x"}, {"3", ""}})),
            "RES", "Invalid date (31/02/x) for field 2)"}),
    [](const auto& info) { return info.param.name; });

struct StatementCase {
  std::string name;
  common::TIntDBType db_type;
  std::string values;  // of the one INSERT
};

class LoadDataThreadStatementTest : public ResultTable,
                                    public ::testing::TestWithParam<StatementCase> {
 protected:
  void SetUp() override {
    if (!OpenDatabase(Backend::kSqliteOdbc)) GTEST_SKIP() << db_->SkipReason();
  }
};

// The statement as the database receives it, by IntDBType.
TEST_P(LoadDataThreadStatementTest, ExactInsertText) {
  // Set before Load, which copies IntDBType from config_.
  config_.IntDBType = GetParam().db_type;
  // The recorder wraps the real connection and keeps the text of each statement. UseConnection
  // makes the module hand it out, so Load's dm_->Connection() returns it.
  auto recorder = std::make_shared<data::testing::RecordingConnection>(dm_->Connection());
  dm_->UseConnection(recorder);
  const std::string rows = Row({{"1", "O'Hara"}, {"2", "05/01/2006"}, {"3", "say \"hi\""}}) +
                           Row({{"1", "b"}, {"2", "2004"}, {"3", ""}});
  ASSERT_EQ(Load(Response("{S1}", kHeaders, rows)), "");
  const std::string insert = "INSERT INTO RES (NAME, DATEOFBIRTH, NOTE) VALUES (";
  // Worked values: single quotes are doubled and double quotes kept, and an empty note gives NULL.
  // An input of "05/01/2006" (dd/mm/yyyy) is written as '01/05/2006' for dbSQLServer and as
  // '05.01.2006' for dbSQLServerUK.
  EXPECT_EQ(
      recorder->Statements(),
      (std::vector<std::string>{insert + GetParam().values,
                                insert + (GetParam().db_type == common::TIntDBType::dbSQLServerUK
                                              ? "'b', '01.01.2004', NULL)"
                                              : "'b', '01/01/2004', NULL)")}));
}

INSTANTIATE_TEST_SUITE_P(
    DbTypes, LoadDataThreadStatementTest,
    ::testing::Values(StatementCase{"SqlServer", common::TIntDBType::dbSQLServer,
                                    "'O''Hara', '01/05/2006', 'say \"hi\"')"},
                      StatementCase{"SqlServerUK", common::TIntDBType::dbSQLServerUK,
                                    "'O''Hara', '05.01.2006', 'say \"hi\"')"}),
    [](const auto& info) { return info.param.name; });

// No <ResponseDocument> means nothing is scanned, so ErrorText stays "" even though no Connection
// is set.
TEST(LoadDataThreadScanTest, DocumentWithoutResponseDocumentLoadsNothing) {
  TLoadDataThread thread;
  thread.Document = "<Other><Row><Col><ID>1</ID><Val>x</Val></Col></Row></Other>";
  thread.Execute();
  EXPECT_EQ(thread.ErrorText(), "");
}

// Worked values: "&amp;lt;" becomes "&lt;", "&amp;amp;" becomes "&amp;" and "&lt;" becomes "<",
// each decoded once. A missing element leaves pos at 3.
TEST(LoadDataThreadScanTest, EntitiesAreDecodedOnce) {
  size_t pos = 0;
  EXPECT_EQ(TLoadDataThread::ReadElementValue("<Val>a&amp;lt;b &amp;amp; &lt;</Val>", "Val", pos),
            "a&lt;b &amp; <");
  size_t none = 3;
  EXPECT_EQ(TLoadDataThread::ReadElementValue("<Val>x</Val>", "ID", none), "");
  EXPECT_EQ(none, 3u);
}

// Loads through the data module: a thread, its end on the main thread.
class LoadDataSetTest : public ResultTable, public ::testing::Test {
 protected:
  // Dumps go to a temporary folder. The request maps data set {S1} to table RES.
  void SetUp() override {
    if (!OpenDatabase(Backend::kSqliteOdbc)) GTEST_SKIP() << db_->SkipReason();
    config_.ErrorDumpFolder = dumps_.path();
    request_ = std::make_unique<TExternalDataRequest>(config_);
    request_->Parse(
        "<R><DATASETS><DATASET DATASETNAME=\"{S1}\" TARGETTABLE=\"RES\"/></DATASETS></R>");
  }
  // Runs posted work until the load has ended; fails after 30 seconds.
  void RunUntilLoaded() {
    ASSERT_TRUE(platform::testing::PollUntil(
        [&] {
          // The worker posts its end handler to the main thread, so without this LoadState would
          // never leave kLoading.
          automation::RunPostedWork();
          return dm_->LoadState != LoadState::kLoading;
        },
        std::chrono::seconds(30)))
        << "the load did not end";
  }
  // Builds n rows named 0 to n-1; 100000 rows give a load that the tests expect to stop before its
  // end.
  static std::string ManyRows(int n) {
    std::string rows;
    for (int i = 0; i < n; ++i) {
      rows += Row({{"1", std::to_string(i)}, {"2", "01/01/2001"}, {"3", "x"}});
    }
    return Response("{S1}", kHeaders, rows);
  }

  platform::testing::TempDirForTests dumps_;
  std::unique_ptr<TExternalDataRequest> request_;
};

TEST_F(LoadDataSetTest, EndReachesTheMainThread) {
  // With DumpLoadedXML on, the load writes the document to the dump folder; the first file there
  // must hold it unchanged.
  config_.DumpLoadedXML = true;
  const std::string document = Response("{S1}", kHeaders, kRow);
  dm_->LoadDataSet(document, *request_);
  // LoadDataSet returns at once, and the rows are written on the worker.
  EXPECT_EQ(dm_->LoadState, LoadState::kLoading);
  RunUntilLoaded();
  EXPECT_EQ(dm_->LoadState, LoadState::kLoaded);
  EXPECT_EQ(dm_->LoadError, "");
  EXPECT_EQ(Rows().size(), 1u);
  auto dump = std::filesystem::directory_iterator(dumps_.path());
  ASSERT_NE(dump, std::filesystem::directory_iterator());
  EXPECT_EQ(platform::testing::TempDirForTests::ReadFile(dump->path().string()), document);
  dm_->ResetLoadState();
  EXPECT_EQ(dm_->LoadState, LoadState::kIdle);
}

TEST_F(LoadDataSetTest, FailedLoadKeepsEarlierRows) {
  // The first row loads, the second has a bad date, and the third is never reached. The earlier
  // INSERT stays, and the bracket holds kRow's values, the last row written before the failure.
  dm_->LoadDataSet(
      Response("{S1}", kHeaders, kRow + Row({{"1", "m"}, {"2", "bad"}, {"3", ""}}) + kRow),
      *request_);
  RunUntilLoaded();
  EXPECT_EQ(dm_->LoadState, LoadState::kFailed);
  EXPECT_EQ(dm_->LoadError,
            "Error loading xml \"Search one\"\nInvalid date (bad) for field 2)\n ['n', NULL, 'x']");
  EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(LoadDataSetTest, CancelStopsALongLoadAndASecondLoadIsRefused) {
  dm_->LoadDataSet(ManyRows(100000), *request_);
  // While a load runs, both a second load and a statement on the module throw EEMISPluginError.
  EXPECT_THROW(dm_->LoadDataSet(ManyRows(1), *request_), EEMISPluginError);
  EXPECT_THROW(dm_->ExecSQL("DELETE FROM res"), EEMISPluginError);  // its connection is busy
  EXPECT_EQ(dm_->LoadState, LoadState::kLoading);
  // Cancelling only asks the thread to stop before its next row; the end still arrives through
  // posted work, with state kFailed.
  dm_->CancelLoad();
  RunUntilLoaded();
  EXPECT_EQ(dm_->LoadState, LoadState::kFailed);
  EXPECT_NE(dm_->LoadError.find("\nData loading stopped by user\n"), std::string::npos)
      << dm_->LoadError;
  EXPECT_LT(Rows().size(), 100000u);
}

TEST_F(LoadDataSetTest, LogoutWaitsForTheLoad) {
  dm_->LoadDataSet(ManyRows(200), *request_);
  // Logout waits for the thread before it drops the connection. All 200 rows are then in and the
  // state is kLoaded without any posted work having run.
  dm_->Logout();
  EXPECT_EQ(dm_->Connection(), nullptr);
  EXPECT_EQ(dm_->LoadState, LoadState::kLoaded);
  automation::RunPostedWork();  // the thread's own end notice finds nothing left to do
  EXPECT_EQ(dm_->LoadState, LoadState::kLoaded);
  EXPECT_EQ(Rows().size(), 200u);
}

TEST_F(LoadDataSetTest, ModuleGoingAwayStopsTheLoad) {
  dm_->LoadDataSet(ManyRows(100000), *request_);
  // Destroying the module stops its load.
  dm_.reset();
  automation::RunPostedWork();  // the end notice of a module that is gone does nothing
  EXPECT_LT(Rows().size(), 100000u);
}

}  // namespace
}  // namespace orva::emis::plugin
