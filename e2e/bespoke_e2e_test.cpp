// End to end: bespoke requests through the client proxy to the OrvaDataService
// program, which starts VrBespokeCOMServer processes, which drive the scripted
// bespoke data class (standins/test_bespoke_class) and load its extract into
// SQLite.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "data/command.h"
#include "data/connection.h"
#include "data/dataset.h"
#include "dataservice/requests/plugin_journal_for_tests.h"
#include "dataservice/service_for_tests.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/automation/child_processes_for_tests.h"
#include "platform/automation/class_registry.h"
#include "platform/concurrency/poll_until_for_tests.h"
#include "platform/os/temp_dir_for_tests.h"
#include "platform/text/ansi.h"
#include "platform/vocabulary/error_of_for_tests.h"

namespace orva::e2e {
namespace {

using platform::testing::ErrorOf;
using platform::testing::PollUntil;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// This is the only class named in the service's AllowedClasses setting, and the refusal test
// passes a different name.
const char kClass[] = "OrvaTest.BespokeClass";
const char kGuid[] = "{9F8E7D6C-5B4A-4392-8180-706050403020}";
// Names of the two datasets. Each set's packet is out/<name>.xml: it is gone after a successful
// load and stays after a failed one.
const char kSetA[] = "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}";
const char kSetB[] = "{11111111-2222-4333-8444-555555555555}";

// A copy of the service program in dir/program, where the alias settings
// files lie.
std::string ProgramCopy(const platform::testing::TempDirForTests& dir) {
  // The service is copied into dir/program because it reads <program folder>/<alias>.INI, here
  // program/Extracts.INI written in setup.
  const std::string exe = dir / "program/OrvaDataService";
  std::filesystem::copy_file(std::string(ORVA_BIN_DIR) + "/OrvaDataService", exe,
                             std::filesystem::copy_options::overwrite_existing);
  return exe;
}

// The plug-in processes of the service, zombies left out.
std::vector<int> Plugins(int service) {
  std::vector<int> out;
  for (int pid : automation::testing::ChildPids(service)) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The process name in /proc/<pid>/stat is in parentheses and may hold blanks or ')', so the
    // state letter is taken two characters after the last ')'. A 'Z' there marks a zombie, which
    // is not counted.
    const size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z')
      out.push_back(pid);
  }
  return out;
}

class BespokeE2ETest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Created once for the suite and freed in TearDownTestSuite, because the service and its
    // settings outlive each test.
    dir_ = new platform::testing::TempDirForTests();
    const platform::testing::TempDirForTests& d = *dir_;
    std::filesystem::create_directories(d / "program");
    std::filesystem::create_directories(d / "log");
    std::filesystem::create_directories(d / "out");
    // Set before the service starts: ORVA_WINDIR points at the folder holding the settings files
    // written below, and ORVA_TEST_JOURNAL names the file the journal_ member reads.
    setenv("ORVA_WINDIR", d.path().c_str(), 1);
    setenv("ORVA_TEST_JOURNAL", (d / "journal").c_str(), 1);
    port_ = dataservice::testing::FreeLoopbackPort();
    // The same SQLite string serves both connection settings; tests read the file back through
    // Db().
    const std::string db = "ADO?AuxDriver=MSDASQL;Driver=SQLite3;Database=" + (d / "main.db") + ";";
    // One database named Main, the free port, the log file in dir/log, and AllowedClasses holding
    // kClass alone.
    platform::testing::TempDirForTests::WriteFile(
        d / "OrvaDataServer.INI",
        "[Databases]\r\nCount=1\r\n1=Main\r\n[Main]\r\nConnectionString=" + db +
            "\r\nADOConnectionstring=" + db + "\r\n[Server]\r\nPort=" + std::to_string(port_) +
            "\r\nMaxPoolSize=50\r\nLogFile=" + (d / "log/OrvaDataService.csl") +
            "\r\n[Bespoke]\r\nAllowedClasses=" + kClass + "\r\n" +
            dataservice::testing::TestSecuritySettings());
    platform::testing::TempDirForTests::WriteFile(d / "VarnelLogging.ini",
                                                  "[Logging]\r\nLevel=4\r\nTCP=\r\nHTTP=\r\n");
    // The settings of the alias Start passes: DefaultOutputPath sends extracts to dir/out.
    platform::testing::TempDirForTests::WriteFile(
        d / "program/Extracts.INI", "[Paths]\r\nDefaultOutputPath=" + (d / "out") + "\r\n");
    // The plug-in server must be registered before the service starts. A failed registration stops
    // the suite's setup.
    const int rc =
        std::system((std::string(ORVA_BIN_DIR) + "/VrBespokeCOMServer /regserver").c_str());
    ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0);
    automation::RegisterServerLibrary(std::string(ORVA_LIB_DIR) + "/libtest_bespoke_class.so");

    std::shared_ptr<data::Connection> c(data::OpenConnection(db));
    // Tables named by the datasets' TARGETTABLE in Request().
    data::Command(c, "CREATE TABLE PATIENTS (PATID INTEGER, NAME VARCHAR(40), SEEN TIMESTAMP)")
        .Execute();
    data::Command(c, "CREATE TABLE CODES (CODE VARCHAR(5))").Execute();
    // The usual umask of an operator who starts the service by hand: the
    // files the plug-in leaves must be its own all the same.
    old_umask_ = umask(022);
    // The service gets the folder, the port and the copied program, and setup waits until it
    // answers.
    service_ = new dataservice::testing::ServiceProgramForTests(d.path(), port_, ProgramCopy(d));
    ASSERT_TRUE(service_->WaitUntilServing());
  }
  static void TearDownTestSuite() {
    // The service goes first, while the folders and environment it uses still exist.
    delete service_;
    umask(old_umask_);
    unsetenv("ORVA_TEST_JOURNAL");
    unsetenv("ORVA_WINDIR");
    delete dir_;
  }

  void SetUp() override {
    // Each test sees only its own plug-in calls and its own loaded rows.
    journal_.Clear();
    proxy_ = dataservice::testing::TestProxy(port_);
    std::shared_ptr<data::Connection> c(data::OpenConnection(Db()));
    data::Command(c, "DELETE FROM PATIENTS").Execute();
    data::Command(c, "DELETE FROM CODES").Execute();
  }
  void TearDown() override {
    // Each request's plug-in process has ended once its request ended.
    PollUntil([&] { return Plugins(service_->pid()).empty(); }, std::chrono::seconds(5),
              std::chrono::milliseconds(50));
    EXPECT_THAT(Plugins(service_->pid()), IsEmpty()) << "a plug-in process was left behind";
  }

  // Opens the same SQLite file through the DBX prefix.
  static std::string Db() { return "DBX?Database=" + (*dir_ / "main.db") + ";"; }
  // table_b lets a test point the second dataset at a table that does not exist.
  static std::string Request(const std::string& table_b = "CODES") {
    return std::string("<BESPOKEDATA GUID=\"") + kGuid + "\"><EXTRACT Proc=\"P\" Name=\"N\"/>" +
           "<DATASETS><DATASET DATASETNAME=\"" + kSetA + "\" TARGETTABLE=\"PATIENTS\"/>" +
           "<DATASET DATASETNAME=\"" + kSetB + "\" TARGETTABLE=\"" + table_b +
           "\"/></DATASETS></BESPOKEDATA>";
  }
  // The class's script: writes the golden two-packet extract into the output folder.
  static std::string Script(const std::string& more) {
    // A semicolon-separated list of key=value pairs; more adds the case's own pairs, such as
    // status=0,1.
    return "out=" + (*dir_ / "out") + ";source=" + std::string(ORVA_TESTDATA) +
           "/bespoke/two_packets.bdx;" + more;
  }
  int32_t Start(const std::string& script, const std::string& request = Request(),
                const std::string& class_name = kClass) {
    // Alias Extracts picks program/Extracts.INI and is the name the class logs in under, seen in
    // the journal as "Login Extracts".
    return proxy_->BespokeDataInit(class_name, "Extracts", "Main", script, request);
  }
  int32_t Poll(int32_t id, std::string* msg = nullptr) {
    std::u16string text;
    const int32_t s = proxy_->BespokeDataStatus(id, text);
    if (msg != nullptr) *msg = platform::WideToAnsi(text);
    return s;
  }
  // Polls until the status is not 0.
  int32_t PollToEnd(int32_t id, std::string* msg) {
    // The result is -100 when 10 s pass with the status still 0, a value apart from the 0, 1 and 2
    // the service returns.
    int32_t s = 0;
    const bool ended = PollUntil(
        [&] {
          s = Poll(id, msg);
          return s != 0;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(25));
    return ended ? s : -100;
  }
  static std::vector<std::string> Rows(const std::string& sql) {
    std::shared_ptr<data::Connection> c(data::OpenConnection(Db()));
    data::Dataset ds(c, sql);
    ds.Open();
    std::vector<std::string> out;
    // A null first column is kept as the text <null>, so tests can tell it from an empty string.
    for (; !ds.Eof(); ds.Next())
      out.push_back(ds.Fields(0).IsNull() ? "<null>" : ds.Fields(0).AsString());
    return out;
  }
  static bool Packet(const char* id) {
    return std::filesystem::exists(*dir_ / ("out/" + std::string(id) + ".xml"));
  }

  static platform::testing::TempDirForTests* dir_;
  static dataservice::testing::ServiceProgramForTests* service_;
  static uint16_t port_;
  static mode_t old_umask_;
  // This is the same path given to the service in ORVA_TEST_JOURNAL.
  dataservice::requests::testing::PluginJournal journal_{*dir_ / "journal"};
  std::unique_ptr<dataservice::rpc::TOrvaDataservice_Proxy> proxy_;
};

platform::testing::TempDirForTests* BespokeE2ETest::dir_ = nullptr;
dataservice::testing::ServiceProgramForTests* BespokeE2ETest::service_ = nullptr;
uint16_t BespokeE2ETest::port_ = 0;
mode_t BespokeE2ETest::old_umask_ = 0;

TEST_F(BespokeE2ETest, ExtractIsSplitLoadedAndReportedFinishedOnce) {
  const int32_t id = Start(Script("status=0,1"));
  // Expects id 1, the service's first request, which holds only while this is the first test to
  // start one.
  ASSERT_EQ(id, 1);
  std::string msg;
  EXPECT_EQ(Poll(id), 0);
  EXPECT_EQ(Poll(id), 0) << "the class's 1 starts the load";
  EXPECT_EQ(PollToEnd(id, &msg), 1) << msg;
  EXPECT_THAT(Rows("SELECT PATID FROM PATIENTS ORDER BY PATID"), ElementsAre("1", "2", "3"));
  // The quote, ampersand, angle bracket and tab must come through the packet unchanged.
  EXPECT_THAT(Rows("SELECT NAME FROM PATIENTS WHERE PATID = 1"),
              ElementsAre("O'Brien & \"Son\" <x>\ttab"));
  // A zero date, alone or with a time, is no date.
  EXPECT_THAT(Rows("SELECT PATID FROM PATIENTS WHERE SEEN IS NULL ORDER BY PATID"),
              ElementsAre("2", "3"));
  EXPECT_THAT(Rows("SELECT CODE FROM CODES"), ElementsAre("A1"));
  // Packets of loaded sets are removed while the extract's .bdx file stays.
  EXPECT_FALSE(Packet(kSetA));
  EXPECT_FALSE(Packet(kSetB));
  EXPECT_TRUE(std::filesystem::exists(*dir_ / ("out/" + std::string(kGuid) + ".bdx")));
  // Once status 1 has been read, the id is gone and a further poll fails with the id in its text.
  EXPECT_THAT(ErrorOf([&] { Poll(id); }),
              HasSubstr("Cannot find Bespoke Data interface for ID: " + std::to_string(id)));
  // The class was logged in with the client's alias and logged out at the release.
  const std::vector<std::string> calls = journal_.Calls();
  ASSERT_FALSE(calls.empty());
  // Login is the first journal entry and Logout the last, so release logs the class out.
  EXPECT_EQ(calls.front(), "Login Extracts");
  EXPECT_EQ(calls.back(), "Logout");

  // The plug-in logs beside the service's log.
  std::string log;
  // Every file in dir/log whose name starts with VrBespokeCOMServer is read.
  for (const auto& e : std::filesystem::directory_iterator(*dir_ / "log"))
    if (e.path().filename().string().rfind("VrBespokeCOMServer", 0) == 0)
      log += platform::testing::TempDirForTests::ReadFile(e.path().string());
  EXPECT_THAT(log, HasSubstr("Starting VrBespoke COM Server"));
}

TEST_F(BespokeE2ETest, FailuresEndWithStatusTwoAndTheirText) {
  struct Case {
    std::string name, script, request, message;
  };
  // One case fails in the class itself, the other while loading the second set.
  const Case cases[] = {
      {"class failed", Script("status=0,2;error=MSM down"), Request(), "MSM down"},
      {"second set's table missing", Script("status=1"), Request("NO_SUCH_TABLE"),
       "Error loading data set : "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t id = Start(c.script, c.request);
    std::string msg;
    EXPECT_EQ(PollToEnd(id, &msg), 2);
    EXPECT_THAT(msg, StartsWith(c.message));
  }
  // The first set of the failed load stays; the failing set's packet stays,
  // its patient rows readable by the service's user alone.
  EXPECT_THAT(Rows("SELECT PATID FROM PATIENTS ORDER BY PATID"), ElementsAre("1", "2", "3"));
  ASSERT_TRUE(Packet(kSetB));
  // The suite's umask is 022, under which a file created with default permissions would be
  // readable by others.
  EXPECT_EQ(std::filesystem::status(*dir_ / ("out/" + std::string(kSetB) + ".xml")).permissions(),
            std::filesystem::perms(0600));
}

// The output folder is shared with the routine that writes the extract: a
// link planted at a packet's name is refused, naming the file, and the rows
// never reach the file it points at, nor is the link removed.
TEST_F(BespokeE2ETest, LinkAtAPacketNameIsNotWrittenThrough) {
  const std::string elsewhere = *dir_ / "elsewhere.xml";
  platform::testing::TempDirForTests::WriteFile(elsewhere, "keep");
  const std::string packet = *dir_ / ("out/" + std::string(kSetA) + ".xml");
  // The link is made before the request starts, so the writer meets it at the packet's name.
  std::filesystem::create_symlink(elsewhere, packet);
  const int32_t id = Start(Script("status=1"));
  std::string msg;
  EXPECT_EQ(PollToEnd(id, &msg), 2);
  EXPECT_THAT(msg, HasSubstr("Error creating filestream"));
  EXPECT_THAT(msg, HasSubstr("\"" + packet + "\""));
  EXPECT_EQ(platform::testing::TempDirForTests::ReadFile(elsewhere), "keep");
  EXPECT_TRUE(std::filesystem::is_symlink(packet));
  // Set A failed, so no rows arrived.
  EXPECT_THAT(Rows("SELECT PATID FROM PATIENTS"), IsEmpty());
  // The link is removed here because the service leaves it, so later tests find no link in out.
  std::filesystem::remove(packet);
}

TEST_F(BespokeE2ETest, ClassOutsideTheAllowedListIsRefusedAtStart) {
  EXPECT_THAT(ErrorOf([&] { Start(Script(""), Request(), "hbwfunctions.mumps"); }),
              HasSubstr("Bespoke Data class hbwfunctions.mumps is not allowed"));
  // The empty journal shows the refusal comes before any plug-in call.
  EXPECT_THAT(journal_.Calls(), IsEmpty());
}

TEST_F(BespokeE2ETest, CancelIsForwardedThenTheClassIsLoggedOut) {
  // With init=5, the journal shows 5 as the id passed to the class's status and cancel calls.
  const int32_t id = Start(Script("status=0;init=5"));
  EXPECT_EQ(Poll(id), 0);
  // The journal is checked at once, so all calls through Logout must be recorded by the time the
  // cancel returns.
  proxy_->BespokeDataCancel(id);
  EXPECT_THAT(journal_.Calls(),
              ElementsAre("Login Extracts", "ExternalDataInit", "ExternalDataStatus 5",
                          "ExternalDataCancel 5", "Logout"));
  EXPECT_THAT(ErrorOf([&] { Poll(id); }), HasSubstr("Cannot find Bespoke Data interface"));
}

TEST_F(BespokeE2ETest, KilledPluginEndsItsRequestWithStatusTwo) {
  const int32_t id = Start(Script("status=0"));
  EXPECT_EQ(Poll(id), 0);
  const std::vector<int> plugins = Plugins(service_->pid());
  // Exactly one plug-in process runs, the one serving this request.
  ASSERT_EQ(plugins.size(), 1u);
  kill(plugins[0], SIGKILL);
  std::string msg;
  // The very next poll must report the dead process as status 2 with some text.
  EXPECT_EQ(Poll(id, &msg), 2);
  EXPECT_FALSE(msg.empty());
  EXPECT_THAT(ErrorOf([&] { Poll(id); }), HasSubstr("Cannot find Bespoke Data interface"));
  // The service goes on serving new requests.
  const int32_t next = Start(Script("status=1"));
  EXPECT_EQ(PollToEnd(next, &msg), 1) << msg;
}

TEST(VrBespokeCOMServerTest, StartedByHandSaysItCannotRunStandAlone) {
  const std::string command = std::string(ORVA_BIN_DIR) + "/VrBespokeCOMServer 2>&1";
  FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string text;
  char buf[256];
  while (size_t n = std::fread(buf, 1, sizeof buf, out)) text.append(buf, n);
  const int status = pclose(out);
  EXPECT_THAT(text, HasSubstr("The EMIS LV BespokeData Tessavo plugin cannot be run stand alone"));
  // The program must exit normally and with a nonzero status.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
}

}  // namespace
}  // namespace orva::e2e
