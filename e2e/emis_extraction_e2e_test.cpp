// End to end: EMIS extractions through the OrvaDataService program, the
// client proxy, the plug-in program VrEMISOrvaServerIF and the EMIS API
// stand-in, into SQLite (and PostgreSQL when its test server runs). The
// stand-in's journal gives the call sequence.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "data/backends_for_tests.h"
#include "data/command.h"
#include "data/dataset.h"
#include "dataservice/requests/plugin_journal_for_tests.h"
#include "dataservice/service_for_tests.h"
#include "e2e/emis_documents_for_tests.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/automation/child_processes_for_tests.h"
#include "platform/concurrency/poll_until_for_tests.h"
#include "platform/os/temp_dir_for_tests.h"
#include "platform/text/ansi.h"

namespace orva::e2e {
namespace {

using dataservice::requests::testing::PluginJournal;
using dataservice::testing::ErrorOf;
using dataservice::testing::FreeLoopbackPort;
using dataservice::testing::ServerError;
using dataservice::testing::ServiceProgramForTests;
using dataservice::testing::TestProxy;
using dataservice::testing::TestSecuritySettings;
using e2e::testing::CodedRequest;
using e2e::testing::kOrganisation;
using platform::WideToAnsi;
using platform::testing::TempDirForTests;

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The plug-in's ProgID goes into the settings' HostInterface ClassName and into the expected texts
// of refused logins and of a killed plug-in.
constexpr char kPluginProgID[] = "VrEMISOrvaServerIF.LVOrvaServerIF";
// Both passwords are distinct, recognisable strings so that CodedRecordIsLoadedWithinTheStart can
// check that neither appears in the plug-in's log.
constexpr char kDbPassword[] = "db-Pw7!";
constexpr char kEmisPassword[] = "emis-Pw3?";
// Each search GUID names a "[Report <guid>]" section of a scenario and the first member of a
// (search, table) pair in ReportRequest.
constexpr char kG1[] = "{11111111-AAAA-4BBB-8CCC-000000000001}";
constexpr char kG2[] = "{22222222-AAAA-4BBB-8CCC-000000000002}";
// Names the request in ReportRequest and the local definition file filecache/<guid>.EQD that
// EQDPath builds.
constexpr char kRequestGUID[] = "{99999999-AAAA-4BBB-8CCC-000000000009}";

// The first six "~" fields come back, space-separated, as the journal's "Initialize 1 EMIS
// practice b c 6"; user and password are the last two, and Alias("") gives an empty password, with
// which the report cases expect no Logon and session "X".
std::string Alias(const std::string& password = kEmisPassword, const std::string& user = "JS") {
  return "1~EMIS~practice~b~c~6~x~" + user + "~" + password;
}

// A search result of rows (patient id, surname) in the form the load thread
// scans.
std::string ResultDocument(const std::string& guid, int rows) {
  // Each Val is tied to its header by the Col's ID (1 Patient ID, 2 Surname), so changing a header
  // text changes the column the load looks for.
  std::string doc = "<ResponseDocument><ReportID><GUID>" + guid +
                    "</GUID><Name>Search</Name></ReportID><ColumnInformation>"
                    "<Column><ID>1</ID><Header>Patient ID</Header></Column>"
                    "<Column><ID>2</ID><Header>Surname</Header></Column></ColumnInformation><Rows>";
  // Rows are numbered from 1: rows = 2 gives patients 1001 and 1002 with surnames S1 and S2; rows
  // = 0 leaves an empty Rows element.
  for (int i = 1; i <= rows; ++i)
    doc += "<Row><Col><ID>1</ID><Val>" + std::to_string(1000 + i) +
           "</Val></Col><Col><ID>2</ID><Val>S" + std::to_string(i) + "</Val></Col></Row>";
  return doc + "</Rows></ResponseDocument>";
}

// Only the Version varies between definitions; a local EQD with a higher version than the API's (2
// against d1.xml's 1) is what the cases expect to be posted.
std::string EnquiryDocument(const std::string& guid, int version) {
  return "<EnquiryDocument xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
         "<Report xsi:type=\"ReportType\"><GUID>" +
         guid + "</GUID><Name>n</Name><Version>" + std::to_string(version) +
         "</Version></Report></EnquiryDocument>";
}

// Each (search GUID, target table) pair becomes one dataset element, in order; an empty vector
// gives an empty datasets element, which the last report case expects to finish without a status
// call.
std::string ReportRequest(const std::vector<std::pair<std::string, std::string>>& datasets,
                          const std::string& run_param = "1,0,0") {
  std::string r = std::string("<request guid=\"") + kRequestGUID + "\"><runparam>" + run_param +
                  "</runparam><datasets>";
  for (const auto& [name, table] : datasets)
    r += "<dataset datasetname=\"" + name + "\" targettable=\"" + table + "\"/>";
  return r + "</datasets></request>";
}

// Live processes whose parent is pid.
std::vector<int> ChildrenOf(int pid) {
  // Dead but unreaped children are left out, so a plug-in that exited but was not yet waited for
  // does not count here.
  return automation::testing::ChildPids(pid, /*with_zombies=*/false);
}

bool Alive(int pid) {
  // Signal 0 only checks that the pid exists; any error other than ESRCH (such as EPERM) still
  // means a process holds the pid, so it counts as alive.
  return kill(pid, 0) == 0 || errno != ESRCH;
}

// Waits up to 10 seconds for a condition.
template <class F>
bool Eventually(F&& done) {
  // Used by TearDown to give processes time to exit before the checks fail.
  return platform::testing::PollUntil(std::forward<F>(done), std::chrono::seconds(10));
}

// Consecutive repeats folded into one: status polls repeat while a load runs.
std::vector<std::string> Squeezed(const std::vector<std::string>& calls) {
  std::vector<std::string> out;
  // Only neighbours are merged: {"A","A","B","A"} becomes {"A","B","A"}, so a call repeated later
  // in the sequence still shows.
  for (const std::string& c : calls)
    if (out.empty() || out.back() != c) out.push_back(c);
  return out;
}

// A case's label as a test name: runs of other characters become one "_".
std::string CaseName(const std::string& label) {
  // Leading separators are dropped because out is still empty and trailing ones are trimmed below:
  // "RunReport=-7:Queue full report" becomes "RunReport_7_Queue_full_report", and " coded:12a"
  // becomes "coded_12a".
  std::string out;
  for (char c : label) {
    // The cast keeps bytes above 127 from reaching isalnum as negative values, which it does not
    // accept.
    if (std::isalnum(static_cast<unsigned char>(c)))
      out += c;
    else if (!out.empty() && out.back() != '_')
      out += '_';
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

class EMISExtractionE2ETest : public ::testing::Test {
 protected:
  // The database and port come before WriteSettings because the settings embed the connection
  // string and port; both programs are registered and the scenario variable set before the service
  // starts, so processes started after setenv inherit it.
  static void SetUpTestSuite() {
    dir_ = new TempDirForTests();
    sqlite_ = new data::testing::TestDatabase(data::testing::Backend::kSqliteOdbc);
    port_ = FreeLoopbackPort();
    std::filesystem::create_directories(*dir_ / "log");
    std::filesystem::create_directories(*dir_ / "filecache");
    WriteSettings("");
    TempDirForTests::WriteFile(*dir_ / "VarnelLogging.ini",
                               "[Logging]\r\nLevel=4\r\nTCP=\r\nHTTP=\r\n");
    // Registration runs with ORVA_WINDIR pointing at the temporary directory, and a non-zero exit
    // stops the suite set-up with the command shown.
    for (const char* program : {"VrEMISOrvaServerIF", "emis_api_standin"}) {
      const std::string command =
          "ORVA_WINDIR='" + dir_->path() + "' " + ORVA_BIN_DIR + "/" + program + " /regserver";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // Only the path is fixed here; each test writes the file itself through Scenario.
    setenv("ORVA_EMIS_SCENARIO", (*dir_ / "scenario.ini").c_str(), 1);
    program_ = new ServiceProgramForTests(dir_->path(), port_);
    ASSERT_TRUE(program_->WaitUntilServing());
  }
  // The service program goes first so that it stops before the database and directory it uses are
  // removed.
  static void TearDownTestSuite() {
    delete program_;
    unsetenv("ORVA_EMIS_SCENARIO");
    delete sqlite_;
    delete dir_;
  }

  // The settings: the service's default connection, the plug-in's data
  // names "Main" (SQLite) and "PG" (pg_connection, when given).
  static void WriteSettings(const std::string& pg_connection) {
    // The same SQLite string serves as both ConnectionString and ADOConnectionstring of "Main".
    const std::string main = sqlite_->ConnectionString();
    std::string ini = "[Databases]\r\nCount=1\r\n1=Main\r\n[Main]\r\nConnectionString=" + main +
                      "\r\nADOConnectionstring=" + main +
                      "\r\nInterface=2\r\nClassName=OrvaStandins.EMISAPI\r\n";
    // A "PG" section exists only while ReportIntoPostgreSQL has written one; it rewrites the
    // settings with "" at its end.
    if (!pg_connection.empty())
      ini += "[PG]\r\nADOConnectionstring=" + pg_connection +
             "\r\nInterface=2\r\nClassName=OrvaStandins.EMISAPI\r\n";
    // SQLScriptPath is the filecache folder, where EQDPath puts the local definition and where the
    // link test places its symlink.
    ini += std::string("[HostInterface]\r\nClassName=") + kPluginProgID +
           "\r\n[Paths]\r\nSQLScriptPath=" + (*dir_ / "filecache") +
           "\r\n[Server]\r\nPort=" + std::to_string(port_) +
           "\r\nLogFile=" + (*dir_ / "log/OrvaDataService.csl") + "\r\nMaxPoolSize=300\r\n" +
           TestSecuritySettings();
    TempDirForTests::WriteFile(*dir_ / "OrvaDataServer.INI", ini);
  }

  void SetUp() override {
    // Clearing the journal leaves Calls and Pids with this test's entries only, and removing the
    // EQD keeps an earlier test's local definition from being posted.
    journal_.Clear();
    std::filesystem::remove(EQDPath());
    proxy_ = TestProxy(port_);
    db_ = sqlite_->Open();
    // Tables are dropped and recreated in every test so the row counts start at zero.
    for (const char* table : {"T1", "T2", "EVENTS"})
      Exec(db_, std::string("DROP TABLE IF EXISTS ") + table);
    Exec(db_, "CREATE TABLE T1 (PATIENTID INTEGER, SURNAME VARCHAR(30))");
    Exec(db_, "CREATE TABLE T2 (PATIENTID INTEGER, SURNAME VARCHAR(30))");
    Exec(db_,
         "CREATE TABLE EVENTS (PATIENTID INTEGER, ASSIGNEDDATE DATE, CODE VARCHAR(10), "
         "TERM VARCHAR(60), NUMERICVALUE FLOAT, TEXTVALUE VARCHAR(60), EVENTTYPE INTEGER)");
  }
  void TearDown() override {
    // Proxy and connection are released first, then every plug-in child of the service and every
    // process the journal names must end within 10 seconds each.
    proxy_.reset();
    db_.reset();
    EXPECT_TRUE(Eventually([] { return ChildrenOf(program_->pid()).empty(); }))
        << "a plug-in process was left behind";
    for (const std::string& pid : journal_.Pids())
      EXPECT_TRUE(Eventually([&] { return !Alive(std::stoi(pid)); }))
          << "an EMIS API process was left behind";
  }

  static void Exec(const std::shared_ptr<data::Connection>& c, const std::string& sql) {
    data::Command(c, sql).Execute();
  }
  // The count is read back as text and parsed, so a missing table throws rather than returning
  // zero.
  static int64_t Count(const std::shared_ptr<data::Connection>& c, const std::string& table) {
    data::Dataset q(c, "SELECT COUNT(*) AS N FROM " + table);
    q.Open();
    return std::stoll(q.FieldByName("N").AsString());
  }

  // Writes the scenario and the documents it names.
  static void Scenario(const std::string& text) {
    // Every scenario opens with the same [API] section: session SESSION-1 (kS), the organisation
    // document and the journal path that journal_ reads; the test's text follows, and org.xml is
    // rewritten each time.
    TempDirForTests::WriteFile(*dir_ / "scenario.ini",
                               "[API]\r\nSession=SESSION-1\r\nOrganisation=org.xml\r\nJournal=" +
                                   (*dir_ / "journal") + "\r\n" + text);
    TempDirForTests::WriteFile(*dir_ / "org.xml", kOrganisation);
  }
  static std::string EQDPath() {
    return *dir_ / ("filecache/" + std::string(kRequestGUID) + ".EQD");
  }
  static void Document(const std::string& name, const std::string& text) {
    TempDirForTests::WriteFile(*dir_ / name, text);
  }
  static void LocalDefinition(const std::string& text) {
    TempDirForTests::WriteFile(EQDPath(), text);
  }

  // The database user is always "dbuser" and the data name defaults to "Main"; a refused start
  // comes back as an RPC error, which callers catch with ErrorOf.
  int32_t Start(const std::string& request, const std::string& alias = Alias(),
                const std::string& data_name = "Main") {
    return proxy_->ExternalDataInit(data_name, alias, "dbuser", kDbPassword, request);
  }
  // Status 0 means the request still runs; the UTF-16 message is converted to ANSI only when msg
  // is given.
  int32_t Poll(int32_t id, std::string* msg = nullptr) {
    std::u16string text;
    const int32_t status = proxy_->ExternalDataStatus(id, text);
    if (msg != nullptr) *msg = WideToAnsi(text);
    return status;
  }
  // Polls until the request ends; the final status with its message.
  int32_t PollToEnd(int32_t id, std::string& msg) {
    // Polls every 10 ms for up to 20 seconds until the status is non-zero; -100 marks a timeout, a
    // status no case expects.
    int32_t s = 0;
    const bool ended =
        platform::testing::PollUntil([&] { return (s = Poll(id, &msg)) != 0; },
                                     std::chrono::seconds(20), std::chrono::milliseconds(10));
    return ended ? s : -100;
  }
  static std::string PluginLog() {
    return TempDirForTests::ReadFile(*dir_ / "log/VrEMISOrvaServerIF.log");
  }

  // Static members are shared by every test of the suite and set in SetUpTestSuite.
  static TempDirForTests* dir_;
  static data::testing::TestDatabase* sqlite_;
  static uint16_t port_;
  static ServiceProgramForTests* program_;
  // Built from dir_, so a fixture may only be constructed after SetUpTestSuite has set it, as
  // GoogleTest does.
  PluginJournal journal_{*dir_ / "journal"};
  std::unique_ptr<dataservice::rpc::TOrvaDataservice_Proxy> proxy_;
  std::shared_ptr<data::Connection> db_;
};

TempDirForTests* EMISExtractionE2ETest::dir_ = nullptr;
data::testing::TestDatabase* EMISExtractionE2ETest::sqlite_ = nullptr;
uint16_t EMISExtractionE2ETest::port_ = 0;
ServiceProgramForTests* EMISExtractionE2ETest::program_ = nullptr;

// Must equal the Session line that Scenario writes.
const std::string kS = "SESSION-1";
// An empty arg leaves a trailing space, which the report test strips from both sides before
// comparing.
std::string Call(const std::string& method, const std::string& session, const std::string& arg) {
  return method + " " + session + " " + arg;
}

// One report-mode case: the scenario text appended after [API], the datasets requested, the final
// status and message, the rows expected in T1 and T2, and the API calls.
struct ReportCase {
  std::string name;
  std::string scenario;
  std::vector<std::pair<std::string, std::string>> datasets;
  bool local_definition;  // a local EQD newer for kG1 than the API's
  std::string alias;
  int32_t status;
  std::string message;
  int64_t t1_rows, t2_rows;
  std::vector<std::string> calls;  // after Initialize, squeezed
};

// Lets GoogleTest print a failing case by its label instead of its raw bytes.
void PrintTo(const ReportCase& c, std::ostream* os) {
  *os << c.name;
}

// In the first case kG1 is posted (local version 2 against d1.xml's 1) and its three rows load
// into T1, while kG2 is re-run and its two rows load into T2; the failing cases end with status 2
// and leave both tables empty.
std::vector<ReportCase> ReportCases() {
  const std::string g1 =
      std::string("[Report ") + kG1 + "]\r\nResult=r1.xml\r\nDefinition=d1.xml\r\n";
  const std::string g2 =
      std::string("[Report ") + kG2 + "]\r\nResult=r2.xml\r\nDefinition=d2.xml\r\n";
  return {
      {"two data sets, the first posted, the second out of date and re-run",
       g1 + "Status=1@now\r\n" + g2 + "Status=4@now-3d\r\nAfterRun=4@now,1@now\r\n",
       {{kG1, "T1"}, {kG2, "T2"}},
       true,
       Alias(),
       1,
       "",
       3,
       2,
       {"Logon JS", Call("GetOrganisation", kS, ""), Call("GetReportDefinition", kS, kG1),
        "PostReport SESSION-1 #", Call("GetReportStatus", kS, kG1),
        Call("GetReportResult", kS, kG1), Call("GetReportStatus", kS, kG1),
        Call("GetReportDefinition", kS, kG2), Call("GetReportStatus", kS, kG2),
        Call("RunReport", kS, kG2), Call("GetReportStatus", kS, kG2),
        Call("GetReportResult", kS, kG2), Call("GetReportStatus", kS, kG2)}},
      {"no EMIS password: no Logon, session X; a last run before the cut-off is re-run",
       g1 + "Status=1@now-2d\r\nAfterRun=2@now,1@now\r\n",
       {{kG1, "T1"}},
       false,
       Alias(""),
       1,
       "",
       3,
       0,
       {Call("GetOrganisation", "X", ""), Call("GetReportStatus", "X", kG1),
        Call("RunReport", "X", kG1), Call("GetReportStatus", "X", kG1),
        Call("GetReportResult", "X", kG1), Call("GetReportStatus", "X", kG1)}},
      {"a last run that does not read is out of date",
       g1 + "Status=1@yesterday\r\nAfterRun=1@now\r\n",
       {{kG1, "T1"}},
       false,
       Alias(),
       1,
       "",
       3,
       0,
       {"Logon JS", Call("GetOrganisation", kS, ""), Call("GetReportStatus", kS, kG1),
        Call("RunReport", kS, kG1), Call("GetReportStatus", kS, kG1),
        Call("GetReportResult", kS, kG1), Call("GetReportStatus", kS, kG1)}},
      {"ready at the start, out of date at the poll: status 3",
       g1 + "Status=1@now,4@now\r\n",
       {{kG1, "T1"}},
       false,
       Alias(),
       3,
       "",
       0,
       0,
       {"Logon JS", Call("GetOrganisation", kS, ""), Call("GetReportStatus", kS, kG1)}},
      {"search not installed",
       g1 + "Status=5@now\r\n",
       {{kG1, "T1"}},
       false,
       Alias(),
       2,
       std::string("TEMISAPI.GetData (EMIS dataset is not installed (") + kG1 + "))",
       0,
       0,
       {"Logon JS", Call("GetOrganisation", kS, ""), Call("GetReportStatus", kS, kG1)}},
      {"unknown status at a poll",
       g1 + "Status=2@now,9@now\r\n",
       {{kG1, "T1"}},
       false,
       Alias(),
       2,
       "TEMISAPI.DataStatus (EMIS returned an unknown status (9): )",
       0,
       0,
       {"Logon JS", Call("GetOrganisation", kS, ""), Call("GetReportStatus", kS, kG1)}},
      {"a load that fails: the poll gives the load's error",
       std::string("[Report ") + kG1 + "]\r\nResult=bad.xml\r\nStatus=1@now\r\n",
       {{kG1, "T1"}},
       false,
       Alias(),
       2,
       "TEMISAPI.DataStatus (Error loading xml \"Search\"\nField (Age) not found in table (T1)\n "
       "[])",
       0,
       0,
       {"Logon JS", Call("GetOrganisation", kS, ""), Call("GetReportStatus", kS, kG1),
        Call("GetReportResult", kS, kG1), Call("GetReportStatus", kS, kG1)}},
      {"no data sets: finished without a status call",
       "",
       {},
       false,
       Alias(),
       1,
       "",
       0,
       0,
       {"Logon JS", Call("GetOrganisation", kS, "")}},
  };
}

// The documents are written before each case; scenarios name only those they need.
class EMISReportModeTest : public EMISExtractionE2ETest,
                           public ::testing::WithParamInterface<ReportCase> {
 protected:
  void SetUp() override {
    EMISExtractionE2ETest::SetUp();
    Document("r1.xml", ResultDocument(kG1, 3));
    Document("r2.xml", ResultDocument(kG2, 2));
    std::string bad = ResultDocument(kG1, 2);
    // Replaces the 7 characters "Surname" with "Age", so the result's second header names a column
    // T1 lacks and the load fails with "Field (Age) not found in table (T1)".
    bad.replace(bad.find("Surname</Header>"), 7, "Age");
    Document("bad.xml", bad);
    Document("d1.xml", EnquiryDocument(kG1, 1));
    Document("d2.xml", EnquiryDocument(kG2, 3));
  }
};

TEST_P(EMISReportModeTest, RunsTheSearchesInTurn) {
  const ReportCase& c = GetParam();
  Scenario(c.scenario);
  // Version 2 is above d1.xml's 1, which in the first case leads to the PostReport call.
  if (c.local_definition) LocalDefinition(EnquiryDocument(kG1, 2));
  const int32_t id = Start(ReportRequest(c.datasets), c.alias);
  std::string msg;
  EXPECT_EQ(PollToEnd(id, msg), c.status);
  EXPECT_EQ(msg, c.message);
  EXPECT_EQ(Count(db_, "T1"), c.t1_rows);
  EXPECT_EQ(Count(db_, "T2"), c.t2_rows);
  std::vector<std::string> calls = Squeezed(journal_.Calls());
  ASSERT_FALSE(calls.empty());
  // Every case starts with the same Initialize, made from the first six alias fields, so it is
  // checked once and removed before the comparison.
  EXPECT_EQ(calls.front(), "Initialize 1 EMIS practice b c 6");
  calls.erase(calls.begin());
  for (std::string& call : calls) {
    // The PostReport call's last argument is replaced by "#", matching the expected "PostReport
    // SESSION-1 #".
    if (call.rfind("PostReport", 0) == 0) call = call.substr(0, call.rfind(' ')) + " #";
    if (call.back() == ' ') call.pop_back();
  }
  std::vector<std::string> expected = c.calls;
  for (std::string& call : expected)
    if (call.back() == ' ') call.pop_back();
  EXPECT_THAT(calls, ElementsAreArray(expected));
}

// Test names come from CaseName, so two labels that fold to the same name would clash.
INSTANTIATE_TEST_SUITE_P(Cases, EMISReportModeTest, ::testing::ValuesIn(ReportCases()),
                         [](const auto& info) { return CaseName(info.param.name); });

// A case expects either a start error (start_error set) or a final status and message, never both.
struct FailureCase {
  std::string fail;         // [Fail] line
  std::string request;      // "report" or "coded:<DATA>"
  std::string start_error;  // the RPC error of the start, or
  int32_t status;           // the final status with
  std::string message;      // its message
  std::string log;          // a line the plug-in's log holds
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.fail << " " << c.request;
}

// Failures in Initialize, Logon or GetOrganisation refuse the start with the same text as
// RefusedLoginsReachNoEMISAPI; the later failures end the request, and RunReport's -3 and -4 still
// end it with status 1.
std::vector<FailureCase> FailureCases() {
  const std::string refused =
      std::string("Error logging onto Host IF (") + kPluginProgID + ")\r\nHost IF Login failed";
  return {
      {"Initialize=-2:Licence expired", "report", refused, 0, "", "Licence expired"},
      {"Logon=-2:Account locked", "report", refused, 0, "", "Account locked"},
      {"GetOrganisation=-4:No practice", "report", refused, 0, "", "No practice"},
      {"RunReport=-7:Queue full", "report", "", 2, "TEMISAPI.GetData (Queue full)", ""},
      {"RunReport=-3", "report", "", 1, "", ""},
      {"RunReport=-4", "report", "", 1, "", ""},
      {"GetReportDefinition=0:Definition locked", "report", "", 2,
       "TEMISAPI.GetData (Definition locked)", ""},
      {"PostReport=-2:Not allowed", "report", "", 2, "TEMISAPI.GetData (Not allowed)", ""},
      {"GetReportResult=-2:Result gone", "report", "", 2, "TEMISAPI.DataStatus (Result gone)", ""},
      {"GetCodedRecord=-1:", "coded:4711", "", 2,
       "TEMISAPI.RunMethodGetCodedRecord (4711) (EMIS session ID is invalid)", ""},
      {"GetCodedRecord=-5:Record locked", "coded:4711", "", 2,
       "TEMISAPI.RunMethodGetCodedRecord (4711) (Record locked)", ""},
      {"", "coded:12a", "", 2,
       "TEMISAPI.RunMethodGetCodedRecord (12A) (The patient identifier is not a number: \"12A\")",
       ""},
  };
}

class EMISInjectedFailureTest : public EMISExtractionE2ETest,
                                public ::testing::WithParamInterface<FailureCase> {
 protected:
  void SetUp() override {
    EMISExtractionE2ETest::SetUp();
    Document("r1.xml", ResultDocument(kG1, 2));
    Document("d1.xml", EnquiryDocument(kG1, 1));
  }
};

TEST_P(EMISInjectedFailureTest, EndsTheRequestWithItsText) {
  const FailureCase& c = GetParam();
  // Out of date at the start, so the search is re-run; a local definition
  // newer than the API's, so it is posted.
  Scenario(std::string("[Report ") + kG1 +
           "]\r\nStatus=1@now-5d\r\nAfterRun=1@now\r\nResult=r1.xml\r\nDefinition=d1.xml\r\n"
           "[Fail]\r\n" +
           c.fail + "\r\n");
  // Version 2 beats d1.xml's 1, so each report case also reaches PostReport.
  LocalDefinition(EnquiryDocument(kG1, 2));
  // substr(6) drops the six characters "coded:", so "coded:4711" asks for patient 4711; the last
  // case expects "12a" to come back upper-cased as "12A".
  const bool coded = c.request.rfind("coded:", 0) == 0;
  const std::string request =
      coded ? CodedRequest(c.request.substr(6)) : ReportRequest({{kG1, "T1"}});
  if (!c.start_error.empty()) {
    EXPECT_EQ(ErrorOf([&] { Start(request); }), ServerError(c.start_error));
  } else {
    const int32_t id = Start(request);
    std::string msg;
    EXPECT_EQ(PollToEnd(id, msg), c.status);
    EXPECT_EQ(msg, c.message);
  }
  // Only the refused starts name a log line.
  if (!c.log.empty()) {
    EXPECT_THAT(PluginLog(), HasSubstr(c.log));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EMISInjectedFailureTest, ::testing::ValuesIn(FailureCases()),
                         [](const auto& info) {
                           return CaseName(info.param.fail + " " + info.param.request);
                         });

// Three refusals: the data source field in lower case, an empty alias, and an empty database
// password; the empty journal shows that none of them reached any API call.
TEST_F(EMISExtractionE2ETest, RefusedLoginsReachNoEMISAPI) {
  struct Case {
    std::string alias, db_password;
  };
  const Case cases[] = {
      {"1~emis~a~b~c~6~x~JS~pw", kDbPassword},  // "EMIS" is case-sensitive
      {"", kDbPassword},
      {Alias(), ""},
  };
  Scenario("");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alias + "/" + c.db_password);
    const std::string error = ErrorOf([&] {
      proxy_->ExternalDataInit("Main", c.alias, "dbuser", c.db_password, ReportRequest({}));
    });
    EXPECT_EQ(error, ServerError(std::string("Error logging onto Host IF (") + kPluginProgID +
                                 ")\r\nHost IF Login failed"));
  }
  EXPECT_THAT(journal_.Calls(), IsEmpty());
}

// Others may write into the file cache: a report definition that is a link
// to a private file is not read, so its bytes never reach the EMIS API; the
// plug-in logs the refusal naming the file and runs the search as it stands.
TEST_F(EMISExtractionE2ETest, LinkedReportDefinitionIsNotPosted) {
  Document("r1.xml", ResultDocument(kG1, 3));
  Document("d1.xml", EnquiryDocument(kG1, 1));
  Scenario(std::string("[Report ") + kG1 + "]\r\nResult=r1.xml\r\nDefinition=d1.xml\r\n" +
           "Status=1@now\r\n");
  Document("private.eqd", EnquiryDocument(kG1, 2));
  // The EQD path is a symlink to a version-2 definition, which would be posted if it were read as
  // a file.
  std::filesystem::create_symlink(*dir_ / "private.eqd", EQDPath());
  const int32_t id = Start(ReportRequest({{kG1, "T1"}}));
  std::string msg;
  EXPECT_EQ(PollToEnd(id, msg), 1) << msg;
  EXPECT_EQ(Count(db_, "T1"), 3);
  for (const std::string& call : journal_.Calls())
    EXPECT_NE(call.rfind("PostReport", 0), 0u) << call;
  EXPECT_THAT(PluginLog(), HasSubstr(EQDPath() + ": it is a symbolic link"));
}

TEST_F(EMISExtractionE2ETest, CodedRecordIsLoadedWithinTheStart) {
  Scenario("[Patient 4711]\r\nRecord=" + std::string(ORVA_TESTDATA) +
           "/emis/record/full_record.xml\r\n");
  // The query and the check below run before any poll, so the rows must be written during
  // ExternalDataInit itself.
  const int32_t id = Start(CodedRequest("4711"));
  // The rows are in before the start returns.
  data::Dataset q(db_, "SELECT PATIENTID, CODE, EVENTTYPE FROM EVENTS WHERE CODE = '246A.'");
  q.Open();
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.FieldByName("PATIENTID").AsString(), "4711");
  EXPECT_EQ(q.FieldByName("EVENTTYPE").AsString(), "1");
  std::string msg;
  // A single poll already gives status 1, since the coded record has loaded by now.
  EXPECT_EQ(Poll(id, &msg), 1);
  EXPECT_EQ(msg, "");
  const std::vector<std::string> calls = journal_.Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "GetCodedRecord SESSION-1 4711");
  // The users came from the organisation; no password reaches the log.
  const std::string log = PluginLog();
  EXPECT_THAT(log, HasSubstr("Smith"));
  EXPECT_THAT(log, Not(HasSubstr(kEmisPassword)));
  EXPECT_THAT(log, Not(HasSubstr(kDbPassword)));
}

// UTF-8 documents holding characters the code page lacks: the search
// result and the coded record both reach the database with every character.
TEST_F(EMISExtractionE2ETest, TextBeyondTheCodePageIsStoredWhole) {
  // The three bytes of mark are prefixed to both documents so that each is read as UTF-8.
  const std::string mark = "\xEF\xBB\xBF";
  std::string result = ResultDocument(kG1, 1);
  // Replaces the 4 characters ">S1<", row 1's surname, keeping the angle brackets around the new
  // text.
  result.replace(result.find(">S1<"), 4, ">\xC5\x81ukasz \xF0\x9F\x98\x80<");
  Document("r1.xml", mark + result);
  Document("record.xml", mark +
                             "<MedicalRecord PatientID=\"4711\"><EventList><Event><TermID><Term>"
                             "\xE2\x82\xAC \xC5\x81\xC3\xB3"
                             "d\xC5\xBA</Term></TermID>"
                             "<EventType>1</EventType></Event></EventList></MedicalRecord>");
  Scenario(std::string("[Report ") + kG1 +
           "]\r\nStatus=1@now\r\nResult=r1.xml\r\n[Patient 4711]\r\nRecord=record.xml\r\n");
  std::string msg;
  // The search request runs to its end before the coded request starts, each with its own request
  // id.
  EXPECT_EQ(PollToEnd(Start(ReportRequest({{kG1, "T1"}})), msg), 1);
  EXPECT_EQ(msg, "");
  EXPECT_EQ(Poll(Start(CodedRequest("4711")), &msg), 1);
  EXPECT_EQ(msg, "");
  // Compared in the database, since our fields read texts as ANSI.
  for (const auto& [sql, text] : std::vector<std::pair<std::string, std::u16string>>{
           {"SELECT COUNT(*) AS N FROM T1 WHERE SURNAME = :s", u"\u0141ukasz \U0001F600"},
           {"SELECT COUNT(*) AS N FROM EVENTS WHERE TERM = :s", u"\u20ac \u0141\u00f3d\u017a"}}) {
    data::Dataset q(db_, sql);
    // The parameter is bound as a wide string so the comparison happens inside the database, with
    // no ANSI conversion on the test's side.
    q.params()[0].SetDataType(ftWideString);
    q.params()[0].SetValue(Variant(text));
    q.Open();
    EXPECT_EQ(q.FieldByName("N").AsString(), "1") << sql;
  }
  // The absence of this line shows that no value was narrowed to the code page on the way in.
  EXPECT_THAT(PluginLog(), Not(HasSubstr("Value changed to fit the ANSI code page")));
}

// The parameter: the plug-in killed, else the request cancelled.
class EMISStopDuringLoadTest : public EMISExtractionE2ETest,
                               public ::testing::WithParamInterface<bool> {
 protected:
  // 50000 rows keep the load running long enough to be stopped part-way.
  void SetUp() override {
    EMISExtractionE2ETest::SetUp();
    Document("big.xml", ResultDocument(kG1, 50000));
  }
};

TEST_P(EMISStopDuringLoadTest, CancelOrKillLeavesNoProcess) {
  const bool kill_plugin = GetParam();
  Scenario(std::string("[Report ") + kG1 + "]\r\nStatus=1@now\r\nResult=big.xml\r\n");
  const int32_t id = Start(ReportRequest({{kG1, "T1"}}));
  EXPECT_EQ(Poll(id), 0);  // the result is fetched and its load starts
  EXPECT_THAT(journal_.Calls(), ::testing::Contains(Call("GetReportResult", kS, kG1)));
  if (kill_plugin) {
    // Exactly one plug-in child must exist, the one serving this request.
    const std::vector<int> plugins = ChildrenOf(program_->pid());
    ASSERT_EQ(plugins.size(), 1u);
    kill(plugins[0], SIGKILL);
    // Reaped when it ends, not at the next call.
    EXPECT_TRUE(Eventually([] { return automation::testing::ChildPids(program_->pid()).empty(); }))
        << "the dead plug-in is left a zombie";
    std::string msg;
    EXPECT_EQ(Poll(id, &msg), 2);
    EXPECT_THAT(msg, HasSubstr(std::string("Automation server ") + kPluginProgID +
                               " is no longer running"));
  } else {
    // The cancel must answer HTTP 200, and fewer than all 50000 rows show the load was cut short.
    proxy_->ExternalDataCancel(id);
    EXPECT_EQ(proxy_->last_status(), 200);
    EXPECT_LT(Count(db_, "T1"), 50000);
  }
  // Whether killed or cancelled, the service has forgotten the request id afterwards.
  EXPECT_EQ(ErrorOf([&] { Poll(id); }),
            ServerError("Cannot find LV interface for ID: " + std::to_string(id)));
}

INSTANTIATE_TEST_SUITE_P(Ways, EMISStopDuringLoadTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "killed" : "cancelled"; });

// A log rotation while a search result loads: the plug-in's log is moved
// away and SIGHUP sent to the plug-in (as a signal to every process of the
// unit does) or to the service alone (as its reload does, which passes it
// on). The load goes on to the end, and the plug-in logs on in a new file.
class EMISHangupDuringLoadTest : public EMISExtractionE2ETest,
                                 public ::testing::WithParamInterface<bool> {};

TEST_P(EMISHangupDuringLoadTest, LoadCompletesAndTheLogGoesOnInANewFile) {
  const bool to_plugin = GetParam();
  constexpr int kRows = 300;
  Document("r1.xml", ResultDocument(kG1, kRows));
  Scenario(std::string("[Report ") + kG1 + "]\r\nStatus=1@now\r\nResult=r1.xml\r\n");
  const int32_t id = Start(ReportRequest({{kG1, "T1"}}));
  EXPECT_EQ(Poll(id), 0);  // the result is fetched and its load starts
  const std::vector<int> plugins = ChildrenOf(program_->pid());
  ASSERT_EQ(plugins.size(), 1u);
  // The log cuts itself into numbered parts at its size limit: what the
  // plug-in writes from here on is the log and the parts made after the move.
  const std::filesystem::path folder = *dir_ / "log";
  // The folder is listed before the move so that log parts created afterwards can be told apart.
  std::vector<std::filesystem::path> before;
  for (const auto& e : std::filesystem::directory_iterator(folder)) before.push_back(e.path());
  const std::filesystem::path log = folder / "VrEMISOrvaServerIF.log";
  const std::filesystem::path moved = folder / "VrEMISOrvaServerIF.log.moved";
  std::filesystem::rename(log, moved);
  // The signal goes either to the plug-in itself or to the service, per the parameter.
  kill(to_plugin ? plugins[0] : program_->pid(), SIGHUP);
  std::string msg;
  EXPECT_EQ(PollToEnd(id, msg), 1);
  EXPECT_EQ(msg, "");
  EXPECT_EQ(Count(db_, "T1"), kRows);
  // The plug-in must be gone after its request ends, so the hangup neither ended it early nor kept
  // it running.
  EXPECT_THAT(ChildrenOf(program_->pid()), IsEmpty());  // ended with its request only
  std::string written;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const bool made_since = std::find(before.begin(), before.end(), e.path()) == before.end();
    // Reads the current log plus every VrEMISOrvaServerIF part created since the move, skipping
    // the moved file.
    if (e.path().filename().string().starts_with("VrEMISOrvaServerIF.") && e.path() != moved &&
        (made_since || e.path() == log))
      written += TempDirForTests::ReadFile(e.path());
  }
  EXPECT_THAT(written, HasSubstr(":Log Started\n"));
  EXPECT_THAT(written, HasSubstr(": SIGHUP: log files reopened\n"));
  // The moved file must not contain the reopen line, so the plug-in wrote that line to its new log
  // only.
  EXPECT_THAT(TempDirForTests::ReadFile(moved), Not(HasSubstr("SIGHUP")));
}

INSTANTIATE_TEST_SUITE_P(To, EMISHangupDuringLoadTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "plugin" : "service"; });

TEST_F(EMISExtractionE2ETest, ReportIntoPostgreSQL) {
  data::testing::TestDatabase pg(data::testing::Backend::kPostgresOdbc);
  // Skips when no PostgreSQL test server is configured, before any settings change.
  if (pg.ConnectionString().empty()) GTEST_SKIP() << pg.SkipReason();
  WriteSettings(pg.ConnectionString());
  auto c = pg.Open();
  Exec(c, "CREATE TABLE T1 (PATIENTID INTEGER, SURNAME VARCHAR(30))");
  Document("r1.xml", ResultDocument(kG1, 4));
  Scenario(std::string("[Report ") + kG1 + "]\r\nStatus=1@now\r\nResult=r1.xml\r\n");
  // "PG" selects the settings section written just above, so the rows go to PostgreSQL's T1, not
  // SQLite's.
  const int32_t id = Start(ReportRequest({{kG1, "T1"}}), Alias(), "PG");
  std::string msg;
  EXPECT_EQ(PollToEnd(id, msg), 1);
  EXPECT_EQ(msg, "");
  EXPECT_EQ(Count(c, "T1"), 4);
  // Restores the settings without "PG" for the tests that follow.
  WriteSettings("");
}

}  // namespace
}  // namespace orva::e2e
