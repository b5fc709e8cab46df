// The orva-client program against a data service on a free port: its help
// lists every operation with its parameters, each kind of parameter reaches
// the service, results print, binaries go to --out, and failures end with a
// message on stderr and a non-zero exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "data/command.h"
#include "data/connection.h"
#include "dataservice/fServerDataModule.h"
#include "dataservice/rpc/library_description.h"
#include "dataservice/service_for_tests.h"
#include "platform/temp_dir_for_tests.h"

namespace orva::tools {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

struct Outcome {
  int status = -1;  // exit status
  std::string out, err;
};

class ClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new platform::testing::TempDirForTests();
    // The client reads the message key from these settings too.
    dataservice::testing::UseOneDatabaseSettings(
        dir_->path(), "Main",
        "ADO?AuxDriver=MSDASQL;Driver=SQLite3;Database=" + (*dir_ / "main.db") + ";");
    AddNativeDataName("Lite");
    module_ = dataservice::testing::StartTestModule().release();
  }
  static void TearDownTestSuite() {
    delete module_;
    delete dir_;
    unsetenv("ORVA_WINDIR");
  }

  void SetUp() override {
    std::shared_ptr<data::Connection> c =
        data::OpenConnection("DBX?Database=" + (*dir_ / "main.db") + ";");
    for (const char* sql :
         {"DROP TABLE IF EXISTS PATIENTS", "DROP TABLE IF EXISTS T", "DROP TABLE IF EXISTS BLOBS",
          "CREATE TABLE PATIENTS (ID INTEGER PRIMARY KEY, SURNAME VARCHAR(40))",
          "INSERT INTO PATIENTS VALUES (1, 'SMITH')", "INSERT INTO PATIENTS VALUES (2, 'JONES')",
          "INSERT INTO PATIENTS VALUES (3, 'BROWN')", "CREATE TABLE T (A INTEGER, B VARCHAR(20))",
          "CREATE TABLE BLOBS (NAME VARCHAR(40) PRIMARY KEY, DATA BLOB)"}) {
      data::Command(c, sql).Execute();
    }
  }

  // A second data name on the same file through native SQLite, whose
  // doubles reach the service with every digit.
  static void AddNativeDataName(const std::string& name) {
    const std::string file = *dir_ / "OrvaDataServer.INI";
    std::string ini = ReadAll(file);
    const std::string one = "Count=1\r\n1=Main\r\n";
    ini.replace(ini.find(one), one.size(), "Count=2\r\n1=Main\r\n2=" + name + "\r\n");
    ini += "[" + name + "]\r\nConnectionString=DBX?Database=" + (*dir_ / "main.db") + ";\r\n";
    std::ofstream(file, std::ios::trunc) << ini;
  }

  // Runs orva-client with --url of the test service and args.
  static Outcome Run(std::vector<std::string> args) {
    args.insert(args.begin(),
                {"--url", dataservice::testing::ServiceUrl(module_->ROServer().port())});
    return RunIn("", std::move(args));
  }
  // Runs orva-client with args alone, with $ORVA_WINDIR at windir when given.
  static Outcome RunIn(const std::string& windir, std::vector<std::string> args) {
    args.insert(args.begin(), std::string(ORVA_BIN_DIR) + "/orva-client");
    const std::string out = *dir_ / "stdout", err = *dir_ / "stderr";
    const pid_t pid = fork();
    if (pid == 0) {
      if (!windir.empty()) setenv("ORVA_WINDIR", windir.c_str(), 1);
      dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
      dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(out), ReadAll(err)};
  }

  static platform::testing::TempDirForTests* dir_;
  static dataservice::TServerDataModule* module_;
};

platform::testing::TempDirForTests* ClientTest::dir_ = nullptr;
dataservice::TServerDataModule* ClientTest::module_ = nullptr;

TEST_F(ClientTest, HelpListsEveryOperationWithItsParameters) {
  Outcome o = Run({"--help"});
  EXPECT_EQ(o.status, 0);
  const dataservice::rpc::RodlLibrary& lib = dataservice::rpc::OrvaDataServerLib();
  for (const char* service : {"OrvaDataservice", "DARemoteService"}) {
    for (const dataservice::rpc::RodlOperation& op : lib.FindService(service)->operations) {
      std::string line = "\n  " + op.name;
      for (const dataservice::rpc::RodlParam& p : op.params) {
        if (p.flag == dataservice::rpc::RodlFlag::kIn) line += " " + p.name + ":" + p.data_type;
      }
      EXPECT_NE(o.out.find(line + " -> "), std::string::npos) << line;
    }
  }
  EXPECT_NE(o.out.find("ExternalDataStatus vID:Integer -> Integer, out ErrorMsg:Widestring"),
            std::string::npos);
}

TEST_F(ClientTest, EachKindOfParameterAndResult) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;  // what stdout holds (exit 0) or stderr holds (otherwise)
  } cases[] = {
      {{"CheckConnection"}, 0, "1\n"},
      {{"GetIntegerFromSQL", "Main", "SELECT COUNT(*) FROM PATIENTS"}, 0, "3\n"},
      {{"GetValueFromSQL", "Main", "SELECT SURNAME FROM PATIENTS WHERE ID = 2"}, 0, "JONES\n"},
      {{"TableExists", "Main", "patients"}, 0, "True\n"},
      {{"GetMSCatalogName", "Main"}, 0, "main.db\n"},
      {{"GetAvailableDatabases"}, 0, "Main\n"},
      {{"GetDataAndSchema", "Main", "SELECT SURNAME FROM PATIENTS ORDER BY ID", "2"},
       0,
       "SMITH  \nJONES  \n(2 rows)\n"},
      {{"PumpData", "Main", "Main", "SELECT ID, SURNAME FROM PATIENTS", "T", "ID,SURNAME", "A,B",
        "2"},
       0,
       "2\n"},
      {{"--authority", "North", "GetDataAndSchemaEx", "Main", "SELECT 7 AS X", "-1", "-"},
       0,
       "7\n(1 rows)\n"},
      // Parameters that reach the service, which refuses them.
      {{"GetDatasetData", "X", "", "true", "0"},
       1,
       "orva-client: An exception was raised on the server: Dataset \"X\" does not exist"},
      {{"GetBlobLength", "Main", "BLOBS", "DATA", "NAME", "7"}, 1, "DATALENGTH"},
      {{"SaveLargeBlobFieldAddChunk", "Main", "T", "B", "x", "0", "1,2,255", "1"}, 1, "UPDATETEXT"},
      // Errors of the client itself.
      {{"NoSuchOperation"}, 2, "orva-client: no operation NoSuchOperation\n"},
      {{"ExecuteSQL", "Main"},
       2,
       "orva-client: ExecuteSQL takes 2 parameters: ExecuteSQL vDataname:String vSQL:String -> "
       "Integer\n"},
      {{"ExecuteSQL", "Nope", "SELECT 1"}, 1, "Nope"},
      // Numbers are read whole and within range, or refused before sending.
      {{"GetDataAndSchema", "Main", "SELECT 1", "abc"},
       1,
       "orva-client: 'abc' is not a valid integer value\n"},
      {{"GetDataAndSchema", "Main", "SELECT 1", "12abc"},
       1,
       "orva-client: '12abc' is not a valid integer value\n"},
      {{"GetDataAndSchema", "Main", "SELECT 1", "99999999999"},
       1,
       "orva-client: '99999999999' is not a valid integer value\n"},
      {{"SaveLargeBlobFieldAddChunk", "Main", "T", "B", "x", "0", "1,2x,255", "1"},
       1,
       "orva-client: '2x' is not a valid integer value\n"},
      // Booleans in the spellings the help names reach the service; others
      // are refused, never sent as false.
      {{"GetDatasetData", "X", "", "False", "0"},
       1,
       "orva-client: An exception was raised on the server: Dataset \"X\" does not exist"},
      {{"GetDatasetData", "X", "", "yes", "0"},
       1,
       "orva-client: Parameter IncludeSchema: 'yes' is not a Boolean (true, false, 1 or 0); "
       "nothing was sent\n"},
      {{"GetDatasetData", "X", "", "TRUE", "0"},
       1,
       "orva-client: Parameter IncludeSchema: 'TRUE' is not a Boolean (true, false, 1 or 0); "
       "nothing was sent\n"},
      // A key the service does not use: its bare answer, and what may be wrong.
      {{"--key", "FFFFFFFF", "CheckConnection"},
       1,
       "\norva-client: the service could not read the request: the message key (--key) may "
       "differ from the service's [Security] MessageKey\n"},
      // Text reaches the service in its code page, or not at all.
      {{"GetValueFromSQL", "Main",
        "SELECT 'caf\xC3\xA9 \xE2\x82\xAC"
        "5'"},
       0,
       "caf\xC3\xA9 \xE2\x82\xAC"
       "5\n"},
      {{"GetValueFromSQL", "Main",
        "SELECT '\xC5\x81\xC3\xB3"
        "d\xC5\xBA'"},
       1,
       "orva-client: Parameter vSQL holds U+0141, which the ANSI code page cannot hold; nothing "
       "was sent\n"},
      {{"--authority", "\xF0\x9F\x98\x80", "GetDataAndSchemaEx", "Main", "SELECT 7 AS X", "-1",
        "-"},
       1,
       "orva-client: --authority holds U+1F600, which the ANSI code page cannot hold; nothing was "
       "sent\n"},
  };
  for (const auto& c : cases) {
    Outcome o = Run(c.args);
    EXPECT_EQ(o.status, c.status) << c.args[0] << ": " << o.err;
    const std::string& where = c.status == 0 ? o.out : o.err;
    EXPECT_NE(where.find(c.out), std::string::npos) << c.args[0] << ": " << where;
    if (c.status == 0) {
      EXPECT_EQ(o.err, "") << c.args[0];
    } else {
      EXPECT_EQ(o.out, "") << c.args[0];
    }
  }
}

// Tables and values show what is stored: doubles with the digits they need
// to read back, date-times with their milliseconds when they have any,
// columns padded to the characters shown (the statements' text is ANSI,
// what the client shows UTF-8).
TEST_F(ClientTest, ResultsShowWhatIsStored) {
  std::shared_ptr<data::Connection> c =
      data::OpenConnection("DBX?Database=" + (*dir_ / "main.db") + ";");
  for (const char* sql :
       {"DROP TABLE IF EXISTS V", "CREATE TABLE V (K INTEGER, D DOUBLE, TS TIMESTAMP, S TEXT)",
        "INSERT INTO V VALUES (1, 0.30000000000000004, '2026-03-31 12:34:56.789', "
        "'caf\xE9')",
        "INSERT INTO V VALUES (2, 1.5, '2026-03-31 12:00:00', 'tea')",
        "INSERT INTO V VALUES (3, 1.7976931348623157e308, '2026-03-31 00:00:00.5', NULL)"}) {
    data::Command(c, sql).Execute();
  }
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"GetDataAndSchema", "Lite", "SELECT D, TS, S FROM V ORDER BY K", "-1"},
       "D                      | TS                      | S   \n"
       "-----------------------+-------------------------+-----\n"
       "0.30000000000000004    | 31/03/2026 12:34:56.789 | caf\xC3\xA9\n"
       "1.5                    | 31/03/2026 12:00:00     | tea \n"
       "1.7976931348623157E308 | 31/03/2026 00:00:00.500 | NULL\n"
       "(3 rows)\n"},
      {{"GetValueFromSQL", "Lite", "SELECT D FROM V WHERE K = 1"}, "0.30000000000000004\n"},
      {{"GetValueFromSQL", "Lite", "SELECT TS FROM V WHERE K = 1"}, "31/03/2026 12:34:56.789\n"},
  };
  for (const auto& c : cases) {
    Outcome o = Run(c.args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, c.out) << c.args[2];
  }
}

// Without --url and --key the client finds the service from its settings,
// and says which file and key it looked for when they are not there or
// cannot be read.
TEST_F(ClientTest, ServiceAndKeyFromTheSettingsFolder) {
  const std::string port = std::to_string(module_->ROServer().port());
  const std::string named = *dir_ / "named", bare = *dir_ / "bare", empty = *dir_ / "empty";
  const std::string unreadable = *dir_ / "unreadable";
  for (const std::string& d : {named, bare, empty}) std::filesystem::create_directories(d);
  // A folder at the settings file's path: it cannot be read, even by root.
  std::filesystem::create_directories(unreadable + "/OrvaDataServer.INI");
  std::ofstream(named + "/OrvaDataServer.INI") << "[Server]\r\nPort=" << port << "\r\n"
                                               << dataservice::testing::TestSecuritySettings();
  std::ofstream(bare + "/OrvaDataServer.INI") << "[Server]\r\nPort=" << port << "\r\n";
  const struct {
    std::string windir;
    int status;
    std::string out;  // stdout (exit 0) or stderr
  } cases[] = {
      {named, 0, "1\n"},
      {empty, 1,
       "orva-client: No message key: " + empty +
           "/OrvaDataServer.INI does not exist (set ORVA_WINDIR to the service's settings "
           "folder, or give --key)\n"},
      {bare, 1,
       "orva-client: No message key: " + bare +
           "/OrvaDataServer.INI has no [Security] MessageKey (or give --key)\n"},
      {unreadable, 1,
       "orva-client: cannot read " + unreadable + "/OrvaDataServer.INI: Is a directory\n"},
  };
  for (const auto& c : cases) {
    const Outcome o = RunIn(c.windir, {"CheckConnection"});
    EXPECT_EQ(o.status, c.status) << c.windir << ": " << o.err;
    EXPECT_EQ(c.status == 0 ? o.out : o.err, c.out) << c.windir;
  }
}

TEST_F(ClientTest, BinaryParameterFromFileAndResultToOut) {
  std::string blob = std::string("\x00\x01\xfe\xff binary", 11);
  std::ofstream(*dir_ / "in.bin", std::ios::binary) << blob;
  Outcome saved =
      Run({"SaveBlobField", "Main", "BLOBS", "NAME", "DATA", "k1", "@" + (*dir_ / "in.bin")});
  EXPECT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(saved.out, "1\n");
  const std::string out = *dir_ / "out.bin";
  Outcome read = Run({"--out", out, "GetDataAndSchema", "Main", "SELECT DATA FROM BLOBS", "-1"});
  EXPECT_EQ(read.status, 0) << read.err;
  const std::string stream = ReadAll(out);
  EXPECT_EQ(read.out, std::to_string(stream.size()) + " bytes written to " + out + "\n");
  EXPECT_EQ(stream.rfind("DABIN100", 0), 0u);
  EXPECT_NE(stream.find(blob), std::string::npos);
}

}  // namespace
}  // namespace orva::tools
