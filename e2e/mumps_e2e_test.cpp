// End to end: a bespoke extraction through the data service, the bespoke
// plug-in program and, inside it, the MUMPS bridge library over the MSM
// client stand-in, whose simulated routine writes the extract that the
// plug-in loads into an SQLite reporting database.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/command.h"
#include "data/connection.h"
#include "data/dataset.h"
#include "dataservice/service_for_tests.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/automation/child_processes_for_tests.h"
#include "platform/automation/class_registry.h"
#include "platform/concurrency/poll_until_for_tests.h"
#include "platform/os/temp_dir_for_tests.h"
#include "platform/text/ansi.h"

namespace orva::e2e {
namespace {

using automation::RegisterServerLibrary;
using automation::testing::ChildPids;
using dataservice::TServerDataModule;
using dataservice::rpc::TOrvaDataservice_Proxy;
using dataservice::testing::StartTestModule;
using dataservice::testing::TestProxy;
using dataservice::testing::TestSecuritySettings;
using platform::WideToAnsi;
using platform::testing::PollUntil;
using platform::testing::TempDirForTests;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Paths come from build-time macros. The plug-in is registered with /regserver, the bridge library
// is registered as a server library, and the client library is named in hbwfunctions.ini for the
// bridge to load.
const std::string kPlugin = std::string(ORVA_BIN_DIR) + "/VrBespokeCOMServer";
const std::string kBridge = std::string(ORVA_LIB_DIR) + "/libhbwfunctions.so";
const std::string kClient = std::string(ORVA_LIB_DIR) + "/libmsm_client_standin.so";
// The request's GUID. It names the extract file in the output folder and appears in the journal
// lines checked below.
constexpr char kGuid[] = "{5A6B7C8D-9E0F-4A1B-8C2D-3E4F5A6B7C8D}";
// Data set IDs that tie the extract's DATAPACKETs to the DATASETs of the request, which name their
// target tables.
constexpr char kSetA[] = "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}";
constexpr char kSetB[] = "{11111111-2222-4333-8444-555555555555}";

// Splits on '\n' and keeps any '\r'. A final '\n' adds no empty line: "a\nb\n" gives "a" and "b",
// and empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The extract the simulated routine writes: two data sets.
std::string Extract() {
  // The PATIENTS set has two rows and the CODES set has one, which are exactly the rows the first
  // test reads back.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<EXTRACT>\r\n"
         "<DATAPACKET DatasetID=\"" +
         std::string(kSetA) +
         "\"><METADATA><FIELDDEFS>"
         "<FIELDDEF FIELDNAME=\"PATID\" fieldtype=\"i4\"/>"
         "<FIELDDEF FIELDNAME=\"NAME\" fieldtype=\"string\" WIDTH=\"20\"/>"
         "</FIELDDEFS><PARAMS/></METADATA><ROWDATA>"
         "<ROW><FIELDS><FIELD N=\"PATID\" V=\"1\"/><FIELD N=\"NAME\" V=\"Ann\"/></FIELDS></ROW>"
         "<ROW><FIELDS><FIELD N=\"PATID\" V=\"2\"/><FIELD N=\"NAME\" V=\"Bob\"/></FIELDS></ROW>"
         "</ROWDATA></DATAPACKET>\r\n"
         "<DATAPACKET DatasetID=\"" +
         std::string(kSetB) +
         "\"><METADATA><FIELDDEFS>"
         "<FIELDDEF FIELDNAME=\"CODE\" fieldtype=\"string\" WIDTH=\"5\"/>"
         "</FIELDDEFS><PARAMS/></METADATA><ROWDATA>"
         "<ROW><FIELDS><FIELD N=\"CODE\" V=\"X1\"/></FIELDS></ROW>"
         "</ROWDATA></DATAPACKET>\r\n</EXTRACT>\r\n";
}

// The routine goes into Proc. RUNPARAM R1 and the parameter 2026 reappear in the journal's MSM_DO
// line, and the DATASETS map each set ID to its table.
std::string Request(const std::string& routine) {
  return "<BESPOKEDATA GUID=\"" + std::string(kGuid) + "\"><EXTRACT Proc=\"" + routine +
         "\" Name=\"Patients\"/><RUNPARAM>R1</RUNPARAM><PARAMETERS>"
         "<PARAMETER Value=\"2026\"/></PARAMETERS><DATASETS>"
         "<DATASET DATASETNAME=\"" +
         kSetA +
         "\" TARGETTABLE=\"PATIENTS\"/>"
         "<DATASET DATASETNAME=\"" +
         kSetB +
         "\" TARGETTABLE=\"CODES\"/>"
         "</DATASETS></BESPOKEDATA>";
}

class MumpsE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    // ProgramFiles moves the product folder under dir_. ORVA_MSM_SCENARIO points the client
    // library at the scenario that each test writes.
    setenv("ORVA_WINDIR", dir_.path().c_str(), 1);
    setenv("ProgramFiles", (dir_ / "pf").c_str(), 1);
    setenv("ORVA_MSM_SCENARIO", (dir_ / "scenario.ini").c_str(), 1);
    // The trailing slash lets file names be appended directly, as in product_ + "Site.ini".
    product_ = dir_ / "pf/VarnelSoft/Tessavo/";
    out_ = dir_ / "out";
    for (const std::string& d : {product_, out_, dir_ / "program", dir_ / "log"})
      std::filesystem::create_directories(d);

    const std::string db = "ADO?AuxDriver=MSDASQL;Driver=SQLite3;Database=" + (dir_ / "r.db") + ";";
    TempDirForTests::WriteFile(dir_ / "OrvaDataServer.INI",
                               "[Databases]\r\nCount=1\r\n1=Main\r\n[Main]\r\nConnectionString=" +
                                   db + "\r\nADOConnectionstring=" + db +
                                   "\r\n[Server]\r\nLogFile=" + (dir_ / "log/OrvaDataService.csl") +
                                   "\r\n" + TestSecuritySettings());
    TempDirForTests::WriteFile(dir_ / "VarnelLogging.ini", "[Logging]\r\nLevel=2\r\n");
    // The AccessWord here matches the one each scenario writes under [Server].
    TempDirForTests::WriteFile(dir_ / "hbwfunctions.ini", "[MSM]\r\nClientLibrary=" + kClient +
                                                              "\r\nAccessWord=MARMALADEJAM\r\n");
    // Both sides name the one output folder.
    const std::string paths = "[Paths]\r\nDefaultOutputPath=" + out_ + "\r\n";
    // Both the product folder and the service's program folder get the same DefaultOutputPath.
    TempDirForTests::WriteFile(product_ + "Site.ini", paths);
    TempDirForTests::WriteFile(dir_ / "program/Site.INI", paths);
    // The request's Name="Patients" selects this section; its entry shows up in the journal as
    // "Year;2026".
    TempDirForTests::WriteFile(product_ + "bespoke.ini", "[Patients]\r\nYear=2026\r\n");
    TempDirForTests::WriteFile(dir_ / "extract.bdx", Extract());

    ASSERT_EQ(std::system((kPlugin + " /regserver").c_str()), 0);
    RegisterServerLibrary(kBridge);

    // The target tables must exist before the plug-in loads into them.
    std::shared_ptr<data::Connection> conn = data::OpenConnection(db);
    data::Command(conn, "CREATE TABLE PATIENTS (PATID INTEGER, NAME VARCHAR(20))").Execute();
    data::Command(conn, "CREATE TABLE CODES (CODE VARCHAR(5))").Execute();

    module_ = StartTestModule(platform::Env::Default(), dir_ / "program");
    proxy_ = TestProxy(module_->ROServer().port());
  }
  void TearDown() override {
    // The proxy and module are released first so the service has shut down before any leftover
    // plug-in process is looked for.
    proxy_.reset();
    module_.reset();
    EXPECT_THAT(ChildPids(), IsEmpty()) << "a plug-in process was left behind";
    unsetenv("ORVA_MSM_SCENARIO");
    unsetenv("ProgramFiles");
    unsetenv("ORVA_WINDIR");
  }

  // Each test writes its routines before starting a request.
  void Scenario(const std::string& routines) {
    TempDirForTests::WriteFile(dir_ / "scenario.ini",
                               "[Server]\r\nAccessWord=MARMALADEJAM\r\n" + routines);
  }
  // Returns the request id; the first request in a fixture gets 1.
  int32_t Start(const std::string& routine) {
    return proxy_->BespokeDataInit("hbwfunctions.mumps", "Site", "Main", "MSM~server~user~uci",
                                   Request(routine));
  }
  // Polls until the request ends; its status and message.
  int32_t PollToEnd(int32_t id, std::string* message) {
    int32_t status = 0;
    const bool ended = PollUntil(
        [&] {
          std::u16string text;
          status = proxy_->BespokeDataStatus(id, text);
          *message = WideToAnsi(text);
          return status != 0;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(50));
    return ended ? status : -1;
  }
  // The client library's journal sits beside the scenario; it is re-read on each call, one entry
  // per line.
  std::vector<std::string> Journal() const {
    return Lines(TempDirForTests::ReadFile(dir_ / "scenario.ini.journal"));
  }
  // Fields are joined with "|", giving rows such as "1|Ann". Each call opens its own connection to
  // the reporting database.
  std::vector<std::string> Rows(const std::string& sql) {
    std::shared_ptr<data::Connection> conn = data::OpenConnection(
        "ADO?AuxDriver=MSDASQL;Driver=SQLite3;Database=" + (dir_ / "r.db") + ";");
    data::Dataset ds(conn, sql);
    ds.Open();
    std::vector<std::string> out;
    for (; !ds.Eof(); ds.Next()) {
      std::string row;
      for (int i = 0; i < ds.FieldCount(); ++i) row += (i ? "|" : "") + ds.Fields(i).AsString();
      out.push_back(row);
    }
    return out;
  }

  TempDirForTests dir_;
  std::string product_, out_;
  std::unique_ptr<TServerDataModule> module_;
  std::unique_ptr<TOrvaDataservice_Proxy> proxy_;
};

TEST_F(MumpsE2ETest, ExtractIsStartedWrittenAndLoaded) {
  // Source points the routine at the extract written in SetUp.
  Scenario("[Routine EXT^VRNPAT]\r\nSource=" + (dir_ / "extract.bdx") + "\r\nRunning=2\r\n");
  const int32_t id = Start("EXT^VRNPAT");
  ASSERT_EQ(id, 1);
  std::string message;
  EXPECT_EQ(PollToEnd(id, &message), 1) << message;
  EXPECT_THAT(Rows("SELECT PATID, NAME FROM PATIENTS ORDER BY PATID"),
              ElementsAre("1|Ann", "2|Bob"));
  EXPECT_THAT(Rows("SELECT CODE FROM CODES"), ElementsAre("X1"));
  const std::string guid = kGuid;
  // The bridge calls ^VRNGEN with a ~-separated argument holding the output path, R1, the GUID,
  // the product folder, the parameter, the bespoke.ini entry and finally the requested routine.
  EXPECT_THAT(Journal(), Contains("MSM_DO\t1\t^VRNGEN\t" + out_ + "/~" + guid + ".bdx~R1~" + guid +
                                  "~0~" + product_ + "~2026~Year;2026~EXT^VRNPAT"));
  EXPECT_THAT(Journal(), Contains("MSM_LOGOUT\t1"));
  // The client is run down after logout, as the last journal entry.
  EXPECT_EQ(Journal().back(), "MSM_RUNDOWN");
  EXPECT_TRUE(std::filesystem::exists(out_ + "/" + guid + ".bdx"));
}

TEST_F(MumpsE2ETest, CancelReachesTheRoutine) {
  // Running is far larger than in the first test, so the status read below still finds the request
  // running (0).
  Scenario("[Routine EXT^VRNPAT]\r\nSource=" + (dir_ / "extract.bdx") + "\r\nRunning=1000\r\n");
  const int32_t id = Start("EXT^VRNPAT");
  std::u16string text;
  EXPECT_EQ(proxy_->BespokeDataStatus(id, text), 0);
  proxy_->BespokeDataCancel(id);
  EXPECT_TRUE(PollUntil([] { return ChildPids().empty(); }, std::chrono::seconds(5)))
      << "the plug-in process outlived the cancelled request";
  // Cancelling calls CANCEL^VRNGEN2 with the GUID before the client is run down, and nothing is
  // loaded.
  EXPECT_THAT(Journal(), Contains("MSM_DO\t1\tCANCEL^VRNGEN2\t" + std::string(kGuid)));
  EXPECT_EQ(Journal().back(), "MSM_RUNDOWN");
  EXPECT_THAT(Rows("SELECT PATID FROM PATIENTS"), IsEmpty());
}

TEST_F(MumpsE2ETest, RoutineFailureIsTheRequestsError) {
  // With no Source, the End value's part after "~" becomes the request's message and the request
  // ends with 2.
  Scenario("[Routine EXT^VRNPAT]\r\nRunning=1\r\nEnd=2~No patients for 2026\r\n");
  const int32_t id = Start("EXT^VRNPAT");
  std::string message;
  EXPECT_EQ(PollToEnd(id, &message), 2);
  EXPECT_EQ(message, "No patients for 2026");
  EXPECT_THAT(Rows("SELECT PATID FROM PATIENTS"), IsEmpty());
}

// A value with a line break never forges a line of the bridge's error log:
// the client's GUID is written escaped inside its one entry.
TEST_F(MumpsE2ETest, GuidWithALineBreakStaysInItsErrorLogEntry) {
  Scenario("[Routine EXT^VRNPAT]\r\nSource=" + (dir_ / "extract.bdx") + "\r\nRunning=1\r\n");
  std::string request = Request("EXT^VRNPAT");
  // The GUID is replaced by XML character references for CR and LF, followed by text shaped like
  // an error log entry.
  request.replace(request.find(kGuid), std::string(kGuid).size(),
                  "x&#13;&#10;01/01/2000. Login Error. Error Code1. Description : FORGED");
  const int32_t id =
      proxy_->BespokeDataInit("hbwfunctions.mumps", "Site", "Main", "MSM~server~user~uci", request);
  std::string message;
  PollToEnd(id, &message);
  std::vector<std::string> lines;
  // Collects every line of the bespokeerror files in the product folder.
  for (const auto& e : std::filesystem::directory_iterator(product_))
    if (e.path().filename().string().rfind("bespokeerror", 0) == 0)
      for (const std::string& line : Lines(TempDirForTests::ReadFile(e.path().string())))
        lines.push_back(line);
  int forged = 0;
  for (const std::string& line : lines) {
    if (line.find("FORGED") == std::string::npos) continue;
    ++forged;
    // The line break must appear as the escaped text \r\n inside the entry, and no line may begin
    // with the forged date.
    EXPECT_NE(line.find("x\\r\\n01/01/2000. Login Error"), std::string::npos) << line;
    EXPECT_NE(line.rfind("01/01/2000", 0), 0u) << line;
  }
  EXPECT_EQ(forged, 1);
}

}  // namespace
}  // namespace orva::e2e
