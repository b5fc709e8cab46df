// The orva-client program against a data service on a free port: its help
// lists every operation with its parameters, each kind of parameter reaches
// the service, results print, binaries go to --out, and failures end with a
// message on stderr and a non-zero exit status.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "data/command.h"
#include "data/connection.h"
#include "dataservice/fServerDataModule.h"
#include "dataservice/rpc/library_description.h"
#include "dataservice/service_for_tests.h"
#include "platform/concurrency/poll_until_for_tests.h"
#include "platform/http/http_client_channel.h"
#include "platform/http/http_server.h"
#include "platform/os/temp_dir_for_tests.h"
#include "wire/ro_bin_message.h"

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
    module_ = dataservice::testing::StartTestModule(platform::Env::Default()).release();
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

  struct Launch;
  // Runs orva-client with --url of the test service and args.
  static Outcome Run(std::vector<std::string> args) { return RunWith(std::move(args), {}); }
  static Outcome RunWith(std::vector<std::string> args, const Launch& how) {
    args.insert(args.begin(),
                {"--url", dataservice::testing::ServiceUrl(module_->ROServer().port())});
    return Finish(Start(std::move(args), how));
  }
  // Runs orva-client with args alone, with $ORVA_WINDIR at windir when given.
  static Outcome RunIn(const std::string& windir, std::vector<std::string> args) {
    return Finish(Start(std::move(args), {.windir = windir}));
  }

  struct Launch {
    std::string windir = {};            // $ORVA_WINDIR when not empty
    std::string stdin_text = {};        // standard input
    std::vector<std::string> env = {};  // NAME=value added to the environment
    std::string stdin_file = {};        // standard input from this file instead
  };
  // Starts orva-client with args; Finish waits for it.
  static pid_t Start(std::vector<std::string> args, const Launch& how) {
    args.insert(args.begin(), std::string(ORVA_BIN_DIR) + "/orva-client");
    const std::string in = *dir_ / "stdin", out = *dir_ / "stdout", err = *dir_ / "stderr";
    std::ofstream(in, std::ios::binary | std::ios::trunc) << how.stdin_text;
    const pid_t pid = fork();
    if (pid == 0) {
      if (!how.windir.empty()) setenv("ORVA_WINDIR", how.windir.c_str(), 1);
      for (const std::string& e : how.env) putenv(const_cast<char*>(e.c_str()));
      dup2(open(how.stdin_file.empty() ? in.c_str() : how.stdin_file.c_str(), O_RDONLY), 0);
      dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
      dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    return pid;
  }
  static Outcome Finish(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(*dir_ / "stdout"),
            ReadAll(*dir_ / "stderr")};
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
       "7\n(1 row)\n"},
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

// Text prints as UTF-8, every character as stored, in columns as wide as
// the characters shown (an emoji takes two); binary values as \x and two
// hexadecimal digits a byte, in a dataset and as a single value, which a text
// never prints as in the table. On the ODBC and the native SQLite data names
// alike.
TEST_F(ClientTest, TextAndBinaryValuesPrintAsStored) {
  const struct {
    std::string text, blob;  // SQL of the stored values
    std::string table_line, csv_line;
  } rows[] = {
      {"'tea'", "x'41'", "tea       | \\x41        ", "tea,\\x41"},
      {"'caf' || char(233)", "x'00ff41'", "caf\u00e9      | \\x00ff41    ", "caf\u00e9,\\x00ff41"},
      {"char(9731)", "x''", "\u2603         | \\x          ", "\u2603,\\x"},
      {"char(99, 97, 102, 233, 32, 9731, 32, 128512)", "x'0080819dff'",
       "caf\u00e9 \u2603 \U0001F600 | \\x0080819dff", "caf\u00e9 \u2603 \U0001F600,\\x0080819dff"},
      {"''", "NULL", "''        | NULL        ", "\"\","},
      {"NULL", "x'0a2c22'", "NULL      | \\x0a2c22    ", ",\\x0a2c22"},
      {"'\\x41'", "x'41'", "'\\\\x41'   | \\x41        ", "\\x41,\\x41"},
  };
  std::shared_ptr<data::Connection> c =
      data::OpenConnection("DBX?Database=" + (*dir_ / "main.db") + ";");
  data::Command(c, "DROP TABLE IF EXISTS U").Execute();
  data::Command(c, "CREATE TABLE U (K INTEGER, S TEXT, B BLOB)").Execute();
  std::string table = "S         | B           \n----------+-------------\n";
  std::string csv = "S,B\r\n";
  for (size_t k = 0; k < std::size(rows); ++k) {
    data::Command(c, "INSERT INTO U VALUES (" + std::to_string(k) + ", " + rows[k].text + ", " +
                         rows[k].blob + ")")
        .Execute();
    table += rows[k].table_line + "\n";
    csv += rows[k].csv_line + "\r\n";
  }
  table += "(7 rows)\n";
  for (const char* data_name : {"Main", "Lite"}) {
    for (const bool as_csv : {false, true}) {
      std::vector<std::string> args = {"GetDataAndSchema", data_name,
                                       "SELECT S, B FROM U ORDER BY K", "-1"};
      if (as_csv) args.insert(args.begin(), "--csv");
      const Outcome o = Run(args);
      EXPECT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.out, as_csv ? csv : table) << data_name;
    }
    // A binary value as a single result prints the same way.
    for (size_t k = 0; k < std::size(rows); ++k) {
      const std::string shown = rows[k].csv_line.substr(rows[k].csv_line.rfind(',') + 1);
      const Outcome o =
          Run({"GetValueFromSQL", data_name, "SELECT B FROM U WHERE K = " + std::to_string(k)});
      EXPECT_EQ(o.out, (shown.empty() ? "NULL" : shown) + "\n") << data_name << " " << k;
    }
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
           "folder, or give --key-file or $ORVA_MESSAGE_KEY)\n"},
      {bare, 1,
       "orva-client: No message key: " + bare +
           "/OrvaDataServer.INI has no [Security] MessageKey (or give --key-file or "
           "$ORVA_MESSAGE_KEY)\n"},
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

// A socket listening on a free port of the loopback address, queueing at
// most backlog connections, never accepting one.
class SilentListener {
 public:
  explicit SilentListener(int backlog) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(fd_, backlog), 0);
    EXPECT_EQ(getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n), 0);
    port_ = ntohs(a.sin_port);
  }
  ~SilentListener() {
    for (int fd : queued_) close(fd);
    close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/Bin"; }
  // Fills the queue, so that the connections that follow are never made.
  void Fill() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port_);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    queued_.push_back(fd);
    // A listening socket's count of queued connections.
    ASSERT_TRUE(platform::testing::PollUntil(
        [&] {
          tcp_info info{};
          socklen_t n = sizeof info;
          return getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &n) == 0 && info.tcpi_unacked >= 1;
        },
        std::chrono::seconds(10)));
  }

 private:
  int fd_;
  int port_ = 0;
  std::vector<int> queued_;
};

// Against a listener that never answers, and one whose queue is full so that
// the connection is never made, the client ends with an error naming the
// address and the time-out that ran out.
TEST_F(ClientTest, AServiceThatNeverAnswersEndsInATimeout) {
  SilentListener silent(16), full(0);
  full.Fill();
  const struct {
    const SilentListener& listener;
    std::vector<std::string> options;
    std::string err;
  } cases[] = {
      {silent,
       {"--reply-timeout", "1"},
       "orva-client: No reply from " + silent.url() + " within 1 s (--reply-timeout)\n"},
      {full,
       {"--connect-timeout", "1"},
       "orva-client: Could not connect to " + full.url() + " within 1 s (--connect-timeout)\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--url", c.listener.url(), "--key",
                                     dataservice::testing::kTestMessageKey};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("CheckConnection");
    const Outcome o = Finish(Start(args, {}));
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.out, "");
  }
}

// Passes calls on to the service, each once `held` has seen it: while it
// runs, the client that sent the call is waiting for its reply.
class HoldingRelay : public http::BinHandler {
 public:
  HoldingRelay(std::string service_url, std::function<void(const std::string& body)> held)
      : service_url_(std::move(service_url)), held_(std::move(held)) {}
  http::HttpReply HandleBin(std::string body, const std::string&) override {
    held_(body);
    http::HttpClientChannel ch(service_url_);
    return ch.Post(body);
  }

 private:
  std::string service_url_;
  std::function<void(const std::string& body)> held_;
};

// A parameter of an enveloped request whose parameters up to it are all
// String.
std::string StringParam(const std::string& request, const std::string& name) {
  wire::MemoryStream in(request), plain;
  dataservice::testing::TestEnvelope().Decrypt(in, plain);
  plain.Rewind();
  wire::TROBinMessage m;
  m.ReadFromStream(plain);
  const auto& ops =
      dataservice::rpc::OrvaDataServerLib().FindService("OrvaDataservice")->operations;
  for (const dataservice::rpc::RodlOperation& op : ops) {
    if (op.name != m.MessageName()) continue;
    for (const dataservice::rpc::RodlParam& p : op.params) {
      if (p.flag != dataservice::rpc::RodlFlag::kIn) continue;
      std::string value;
      m.ReadParam(p.name, value);
      if (p.name == name) return value;
    }
  }
  return "(no parameter " + name + ")";
}

// The key and the secrets among the parameters reach the service from a key
// file, the environment or the settings, and from standard input or a file,
// while the running client's command line, which every local user can read,
// holds none of them.
TEST_F(ClientTest, SecretsStayOffTheRunningClientsCommandLine) {
  const std::string key_file = *dir_ / "message.key";
  std::ofstream(key_file) << dataservice::testing::kTestMessageKey << "\n";
  chmod(key_file.c_str(), 0600);
  const std::string bespoke_connection = *dir_ / "bespoke.connection";
  std::ofstream(bespoke_connection) << "MSM~server~user~Cs-Secret-55\n";
  std::atomic<pid_t> client{-1};
  std::string command_line, sent;
  std::string param;  // the parameter whose value is watched
  HoldingRelay relay(dataservice::testing::ServiceUrl(module_->ROServer().port()),
                     [&](const std::string& body) {
                       command_line = ReadAll("/proc/" + std::to_string(client) + "/cmdline");
                       sent = StringParam(body, param);
                     });
  http::HttpServerOptions opts;
  opts.addresses = {"127.0.0.1"};
  opts.port = 0;
  http::HttpRpcServer relay_server(platform::Env::Default(), opts, relay, "", "");
  relay_server.Start();
  const std::string url = dataservice::testing::ServiceUrl(relay_server.port());
  const struct {
    std::vector<std::string> args;
    Launch how;
    std::string param;
    std::string secret;
  } cases[] = {
      {{"--key-file", key_file, "ExternalDataInit", "Main", "Alias", "JS", "-", "<request/>"},
       {.stdin_text = "Pw-Secret-55\n"},
       "vPassword",
       "Pw-Secret-55"},
      {{"BespokeDataInit", "hbwfunctions.mumps", "Site", "Main", "@" + bespoke_connection,
        "<request/>"},
       {.env = {std::string("ORVA_MESSAGE_KEY=") + dataservice::testing::kTestMessageKey}},
       "vConnectionString",
       "MSM~server~user~Cs-Secret-55"},
      {{"ExecuteSQL", "Main", "-"},
       {.windir = dir_->path(), .stdin_text = "INSERT INTO T VALUES (7, 'Sql-Secret-55')"},
       "vSQL",
       "INSERT INTO T VALUES (7, 'Sql-Secret-55')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.param);
    param = c.param;
    command_line.clear();
    sent.clear();
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"--url", url});
    client = Start(args, c.how);
    const Outcome o = Finish(client);
    // The plug-ins are not registered here: the extractions fail at the service.
    EXPECT_EQ(o.status, c.param == "vSQL" ? 0 : 1) << o.err;
    EXPECT_EQ(sent, c.secret) << o.err;
    EXPECT_FALSE(command_line.empty());
    for (const std::string& secret :
         {c.secret, std::string(dataservice::testing::kTestMessageKey)}) {
      EXPECT_EQ(command_line.find(secret), std::string::npos) << command_line;
    }
  }
  // The statement read from standard input ran.
  EXPECT_EQ(Run({"GetValueFromSQL", "Main", "SELECT B FROM T WHERE A = 7"}).out, "Sql-Secret-55\n");
}

// A key file others may read or change is refused, and so are a value that
// cannot be read, a source past the bound of what is read and a second
// parameter from standard input; nothing is sent. "@@" sends a value that
// begins with "@".
TEST_F(ClientTest, KeyFilesAndParameterSourcesThatCannotBeUsed) {
  const std::string open_key = *dir_ / "open.key", empty_key = *dir_ / "empty.key";
  const std::string others_key = *dir_ / "others.key", long_key = *dir_ / "long.key";
  std::ofstream(open_key) << dataservice::testing::kTestMessageKey;
  chmod(open_key.c_str(), 0640);
  std::ofstream(empty_key) << "\n";
  chmod(empty_key.c_str(), 0600);
  // Another user's file of mode 600, which only root could read.
  std::ofstream(others_key) << dataservice::testing::kTestMessageKey;
  chmod(others_key.c_str(), 0600);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(others_key.c_str(), 65534, 65534), 0);
  }
  std::ofstream(long_key) << std::string(5000, 'A');
  chmod(long_key.c_str(), 0600);
  const std::string missing = *dir_ / "missing.sql";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;  // stdout (exit 0) or stderr
    Launch how = {};
    bool as_root = false;  // only root can make another user's file
  } cases[] = {
      {{"--key-file", others_key, "CheckConnection"},
       1,
       "orva-client: The key file " + others_key +
           " belongs to user 65534, who may change it; make it yours (chown 0 " + others_key +
           ")\n",
       {},
       true},
      {{"--key-file", long_key, "CheckConnection"},
       1,
       "orva-client: The key file " + long_key +
           " holds more than 4096 bytes: it is no key file\n"},
      {{"ExecuteSQL", "Main", "@/dev/zero"},
       1,
       "orva-client: Parameter vSQL: /dev/zero holds more than 64 MiB, the most a parameter may; "
       "nothing was sent\n"},
      {{"SaveBlobField", "Main", "BLOBS", "NAME", "DATA", "k1", "-"},
       1,
       "orva-client: Parameter vContent2: standard input holds more than 64 MiB, the most a "
       "parameter may; nothing was sent\n",
       {.stdin_file = "/dev/zero"}},
      {{"--key-file", open_key, "CheckConnection"},
       1,
       "orva-client: The key file " + open_key +
           " has mode 0640: others may read or change it; make it mode 600 (chmod 600 " + open_key +
           ")\n"},
      {{"--key-file", empty_key, "CheckConnection"},
       1,
       "orva-client: No message key: the key file " + empty_key + " is empty\n"},
      {{"--key-file", missing, "CheckConnection"},
       1,
       "orva-client: Cannot read the key file " + missing + "\n"},
      {{"ExecuteSQL", "Main", "@" + missing},
       1,
       "orva-client: Cannot read " + missing + ": No such file or directory\n"},
      {{"ExecuteSQL", "-", "-"},
       1,
       "orva-client: Parameter vSQL: only one parameter can be read from standard input; nothing "
       "was sent\n"},
      {{"GetValueFromSQL", "Main", "@@x"}, 1, "near \"@x\""},
  };
  for (const auto& c : cases) {
    if (c.as_root && !root) continue;
    const Outcome o = RunWith(c.args, c.how);
    EXPECT_EQ(o.status, c.status) << c.args[1] << ": " << o.err;
    EXPECT_NE((c.status == 0 ? o.out : o.err).find(c.out), std::string::npos)
        << c.args[1] << ": " << o.err;
  }
}

}  // namespace
}  // namespace orva::tools
