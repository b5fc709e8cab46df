// End to end: the data service module with its HTTP server on a free port,
// reached through the client proxy, against SQLite files (through the ADO
// driver, and one natively for the ADO-only checks).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include "common/uVrLogging.h"
#include "common/vrOSUtilities.h"
#include "data/backends_for_tests.h"
#include "data/command.h"
#include "data/connection.h"
#include "dataservice/fServerDataModule.h"
#include "dataservice/rpc/rodl_document.h"
#include "dataservice/rpc/service_proxy.h"
#include "dataservice/service_for_tests.h"
#include "platform/concurrency/compute_pool.h"
#include "platform/concurrency/poll_until_for_tests.h"
#include "platform/http/http_client_channel.h"
#include "platform/http/raw_client_for_tests.h"
#include "platform/os/folders.h"
#include "platform/os/temp_dir_for_tests.h"
#include "platform/text/ansi.h"
#include "platform/vocabulary/guid.h"
#include "wire/dastream/dataset_stream_reader.h"
#include "wire/envelope_cipher.h"
#include "wire/ro_bin_message.h"
#include "wire/ro_bin_server.h"

namespace orva::dataservice {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// One module for the whole suite: the log starts once per process.
class ServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new platform::testing::TempDirForTests();
    setenv("ORVA_WINDIR", dir_->path().c_str(), 1);
    std::filesystem::create_directories(*dir_ / "cache");
    std::filesystem::create_directories(*dir_ / "log");
    WriteSettings(DefaultSettings());
    // Level 4, so that the operations' detail lines reach the text log.
    std::ofstream(*dir_ / "VarnelLogging.ini") << "[Logging]\r\nLevel=4\r\nTCP=\r\nHTTP=\r\n";
    module_ = dataservice::testing::StartTestModule(platform::Env::Default());
  }
  static void TearDownTestSuite() {
    module_.reset();
    delete dir_;
    unsetenv("ORVA_WINDIR");
  }

  static std::string DefaultSettings() {
    return "[Databases]\r\nCount=3\r\n1=Main\r\n2=Lite\r\n3=Other\r\n"
           "[Main]\r\nConnectionString=ADO?AuxDriver=MSDASQL;Driver=SQLite3;Database=" +
           (*dir_ / "main.db") +
           ";\r\n"
           "[Lite]\r\nConnectionString=DBX?Database=" +
           (*dir_ / "main.db") +
           ";\r\n"
           "[Other]\r\nConnectionString=ADO?AuxDriver=MSDASQL;Driver=SQLite3;Database=" +
           (*dir_ / "other.db") +
           ";\r\n"
           "[Server]\r\nLogFile=" +
           (*dir_ / "log/OrvaDataService.csl") +
           "\r\nMaxPoolSize=50\r\n[Paths]\r\nSQLScriptPath=" + (*dir_ / "cache") + "\r\n" +
           dataservice::testing::TestSecuritySettings();
  }
  static void WriteSettings(const std::string& text) {
    std::ofstream(*dir_ / "OrvaDataServer.INI", std::ios::trunc) << text;
  }
  // Settings loaded for one test (and a pool size, when given); the defaults
  // come back at its end.
  class ScopedSettings {
   public:
    explicit ScopedSettings(const std::string& text, int pool_size = 0) {
      WriteSettings(text);
      module_->LoadSettings();
      if (pool_size > 0) module_->ConnectionManager().SetMaxPoolSize(pool_size);
    }
    ~ScopedSettings() {
      WriteSettings(DefaultSettings());
      module_->LoadSettings();
    }
    ScopedSettings(const ScopedSettings&) = delete;
    ScopedSettings& operator=(const ScopedSettings&) = delete;
  };

  void SetUp() override {
    // A fresh PATIENTS table of three rows in both files.
    for (const char* db : {"main.db", "other.db"}) {
      std::shared_ptr<data::Connection> c =
          data::OpenConnection("DBX?Database=" + (*dir_ / db) + ";");
      for (const char* sql :
           {"DROP TABLE IF EXISTS PATIENTS", "DROP TABLE IF EXISTS T", "DROP TABLE IF EXISTS BLOBS",
            "DROP TABLE IF EXISTS VRINPUTFILES",
            "CREATE TABLE PATIENTS (ID INTEGER PRIMARY KEY, SURNAME VARCHAR(40), "
            "FORENAME VARCHAR(40))",
            "INSERT INTO PATIENTS VALUES (1, 'SMITH', 'JOHN')",
            "INSERT INTO PATIENTS VALUES (2, 'JONES', 'MARY')",
            "INSERT INTO PATIENTS VALUES (3, 'O''BRIEN', NULL)",
            "CREATE TABLE T (A INTEGER, B VARCHAR(20), C VARCHAR(20))",
            "CREATE TABLE BLOBS (NAME VARCHAR(40) PRIMARY KEY, DATA BLOB)",
            "CREATE TABLE VRINPUTFILES (FILENAME VARCHAR(255) PRIMARY KEY, CONTENT TEXT)"}) {
        data::Command(c, sql).Execute();
      }
    }
  }

  static std::string Url(const std::string& path = "/Bin") {
    return dataservice::testing::ServiceUrl(module_->ROServer().port(), path);
  }
  std::unique_ptr<rpc::TOrvaDataservice_Proxy> Proxy() {
    return dataservice::testing::TestProxy(module_->ROServer().port());
  }

  static platform::testing::TempDirForTests* dir_;
  static std::unique_ptr<TServerDataModule> module_;
};

platform::testing::TempDirForTests* ServiceTest::dir_ = nullptr;
std::unique_ptr<TServerDataModule> ServiceTest::module_;

TEST_F(ServiceTest, ServesTheDescriptionAndRefusesOtherPaths) {
  for (const char* path : {"/rodl", "/Bin/rodl"}) {
    http::HttpClientChannel ch(Url(path));
    http::HttpReply r = ch.Get();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, rpc::RodlDocument()) << path;
  }
  http::HttpClientChannel doc(Url("/doc"));
  EXPECT_NE(doc.Get().body.find("OrvaDataservice"), std::string::npos);
  http::HttpClientChannel bad(Url("/Bin2"));
  http::HttpReply r = bad.Post("x");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "500 Invalid Path");

  // An empty message in the envelope is answered with the description, enveloped.
  wire::MemoryStream empty, wrapped;
  dataservice::testing::TestEnvelope().Encrypt(empty, wrapped);
  http::HttpClientChannel bin(Url());
  http::HttpReply e = bin.Post(wrapped.data());
  wire::MemoryStream in(e.body), plain;
  dataservice::testing::TestEnvelope().Decrypt(in, plain);
  EXPECT_EQ(e.body.substr(0, 7), "rorocks");
  EXPECT_EQ(std::string(plain.View()), rpc::RodlDocument());
}

// What an envelope's clear header holds is refused in the envelope's own
// words, which tell nothing deciphered; what is met after deciphering (a
// stated length past the limit, a damaged compressed form) gets the one text.
TEST_F(ServiceTest, ClearHeaderRefusalsKeepTheirTexts) {
  // A payload enciphered under the service's key as it stands, marked
  // compressed and enciphered.
  const auto enciphered = [](const std::string& compressed) {
    wire::MemoryStream plain(compressed), wrapped;
    wire::PackStream(plain, wrapped, dataservice::testing::kTestMessageKey, false,
                     wire::tetBlowfish, "");
    std::string body = wrapped.Release();
    body[7] = 3;
    return body;
  };
  const std::string header("rorocks", 7);
  const struct {
    const char* what;
    std::string body;
    std::string answer;
  } cases[] = {
      {"flags 4", header + std::string("\x04\0\0\0xyz", 7), wire::kUnknownFlagsText},
      {"flags with a high bit", header + std::string("\x03\0\x01\0\x02\0\0\0abcdefgh", 16),
       wire::kUnknownFlagsText},
      {"cipher index 9", header + std::string("\x03\0\0\0\x09\0\0\0abcdefgh", 16),
       wire::kNoSuchCipherText},
      {"cipher index 5, not compressed", header + std::string("\x02\0\0\0\x05\0\0\0abcd", 12),
       wire::kNoSuchCipherText},
      {"stated length past the limit", enciphered(std::string("\xff\xff\xff\x7f", 4) + "zzzz"),
       wire::kCannotUnwrapText},
      {"damaged compressed form", enciphered(std::string("\x0a\0\0\0", 4) + "not zlib data"),
       wire::kCannotUnwrapText},
  };
  http::HttpClientChannel bin(Url());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const http::HttpReply r = bin.Post(c.body);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, c.answer);
  }
}

// Only a holder of the message key can call: a bare message, even one that
// would change data, is refused with a text saying why, and so is a request
// enciphered under another key; each refusal is logged with the client's
// address, the second with the error met unwrapping it. The description
// stays open to all.
TEST_F(ServiceTest, OnlyEncipheredRequestsAreServed) {
  wire::TROBinMessage m;
  m.InitializeRequestMessage(nullptr, rpc::kLibraryName, rpc::kServiceName, "ExecuteSQL");
  m.WriteParam("vDataname", std::string("Main"));
  m.WriteParam("vSQL", std::string("DELETE FROM PATIENTS"));
  m.FinalizeMessage();
  wire::MemoryStream raw;
  m.WriteToStream(raw);
  wire::TROEncryption other_key = dataservice::testing::TestEnvelope();
  other_key.EncryptionSendKey = other_key.EncryptionRecvKey = "FFFFFFFF";
  wire::MemoryStream wrapped;
  other_key.Encrypt(raw, wrapped);
  http::HttpClientChannel bin(Url());

  const http::HttpReply bare = bin.Post(std::string(raw.View()));
  EXPECT_EQ(bare.status, 500);
  EXPECT_EQ(bare.body, wire::kNotEncipheredText);
  const http::HttpReply wrong = bin.Post(wrapped.data());
  EXPECT_EQ(wrong.status, 500);
  EXPECT_EQ(wrong.body, wire::kCannotUnwrapText);
  EXPECT_EQ(Proxy()->GetIntegerFromSQL("Main", "SELECT COUNT(*) FROM PATIENTS"), 3);

  const std::string log = ReadAll(*dir_ / "log/OrvaDataService.log");
  EXPECT_NE(log.find("Request refused from 127.0.0.1: the request is not enciphered\n"),
            std::string::npos)
      << log;
  const std::string unwrapping =
      "Request refused from 127.0.0.1: the envelope cannot be taken off (";
  const size_t at = log.find(unwrapping);
  ASSERT_NE(at, std::string::npos) << log;
  const std::string line = log.substr(at, log.find('\n', at) - at);
  EXPECT_TRUE(line.ends_with("); the client's message key may differ from [Security] MessageKey"))
      << line;
  EXPECT_FALSE(line.starts_with(unwrapping + ");")) << "no error named: " << line;

  // The description, asked for with a bare 4-byte body.
  const http::HttpReply description = bin.Post("abcd");
  EXPECT_EQ(description.status, 200);
  wire::MemoryStream in(description.body), plain;
  dataservice::testing::TestEnvelope().Decrypt(in, plain);
  EXPECT_EQ(std::string(plain.View()), rpc::RodlDocument());
}

// Posts one request of the given operation with a known client ID and returns
// the decoded reply header fields.
struct RawReply {
  long status;
  uint8_t kind;
  platform::TGUID client_id;
  std::string error;
};

RawReply PostRaw(const std::string& url, const std::string& operation, const platform::TGUID& id) {
  wire::TROBinMessage m;
  m.SetClientID(id);
  m.InitializeRequestMessage(nullptr, rpc::kLibraryName, rpc::kServiceName, operation);
  m.FinalizeMessage();
  wire::MemoryStream raw, wrapped;
  m.WriteToStream(raw);
  dataservice::testing::TestEnvelope().Encrypt(raw, wrapped);
  http::HttpClientChannel ch(url);
  http::HttpReply r = ch.Post(wrapped.data());
  wire::MemoryStream in(r.body), plain;
  dataservice::testing::TestEnvelope().Decrypt(in, plain);
  plain.Rewind();
  RawReply out{r.status, 0, {}, ""};
  wire::TBinHeader h = wire::TBinHeader::CreateFromStream(plain);
  out.kind = h.MessageKind();
  out.client_id = h.ClientID();
  plain.Rewind();
  wire::TROBinMessage reader;
  try {
    reader.ReadFromStream(plain);
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  return out;
}

TEST_F(ServiceTest, RepliesCarryTheRequestsClientId) {
  std::array<uint8_t, 16> bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  const platform::TGUID id = platform::GuidFromBytes(bytes);
  RawReply ok = PostRaw(Url(), "checkconnection", id);  // method names match case aside
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.kind, 0);
  EXPECT_EQ(ok.client_id, id);
  EXPECT_EQ(ok.error, "");

  RawReply bad = PostRaw(Url(), "NoSuchOperation", id);
  EXPECT_EQ(bad.status, 500);
  EXPECT_EQ(bad.kind, 1);
  EXPECT_EQ(bad.client_id, id);
  EXPECT_EQ(bad.error, dataservice::testing::ServerError(
                           "Unknown method NoSuchOperation for interface OrvaDataservice"));
}

TEST_F(ServiceTest, SqlOperations) {
  auto p = Proxy();
  EXPECT_EQ(p->CheckConnection(), 1);
  EXPECT_EQ(p->GetAvailableDatabases()->items, (std::vector<std::string>{"Main", "Lite", "Other"}));
  EXPECT_EQ(p->ExecuteSQL("Main", "INSERT INTO T VALUES (1, 'x', 'y')"), 1);
  EXPECT_EQ(p->GetIntegerFromSQL("Main", "SELECT COUNT(*) FROM T"), 1);
  EXPECT_EQ(p->GetIntegerFromSQL("Main", "SELECT A FROM T WHERE A = 99"), 0);
  EXPECT_EQ(p->GetValueFromSQL("Main", "SELECT SURNAME FROM PATIENTS WHERE ID = 2").AsString(),
            "JONES");
  EXPECT_TRUE(p->GetValueFromSQL("Main", "SELECT FORENAME FROM PATIENTS WHERE ID = 3").IsNull());
  EXPECT_TRUE(p->TableExists("Main", "patients"));
  EXPECT_FALSE(p->TableExists("Main", "NOPE"));
  auto tables = p->GetTableNames("Main")->items;
  EXPECT_NE(std::find(tables.begin(), tables.end(), "PATIENTS"), tables.end());
  // TestSQL runs and rolls back.
  EXPECT_TRUE(p->TestSQL("Main", "INSERT INTO T VALUES (2, 'a', 'b')"));
  EXPECT_EQ(p->GetIntegerFromSQL("Main", "SELECT COUNT(*) FROM T"), 1);
  EXPECT_EQ(p->GetMSCatalogName("Main"), platform::AnsiToWide(*dir_ / "main.db"));
  EXPECT_EQ(p->GetMSCatalogName("Lite"), u"");
}

TEST_F(ServiceTest, FailuresComeBackAsErrorsWithStatus500) {
  auto p = Proxy();
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string contains;
  };
  const Case cases[] = {
      {"bad SQL", [&] { p->ExecuteSQL("Main", "INSERT INTO NOSUCH VALUES (1)"); }, "NOSUCH"},
      {"non-number", [&] { p->GetIntegerFromSQL("Main", "SELECT SURNAME FROM PATIENTS"); }, ""},
      {"invalid TestSQL", [&] { p->TestSQL("Main", "SELEKT 1"); }, "SELEKT"},
      {"unknown data name", [&] { p->ExecuteSQL("Nope", "SELECT 1"); }, "Nope"},
      {"bad dataset query", [&] { p->GetDataAndSchema("Main", "SELECT * FROM NOSUCH", -1); },
       "NOSUCH"},
      {"host request unknown",
       [&] {
         std::u16string msg;
         p->ExternalDataStatus(5, msg);
       },
       "Cannot find LV interface for ID: 5"},
      {"bespoke request unknown",
       [&] {
         std::u16string msg;
         p->BespokeDataStatus(7, msg);
       },
       "Cannot find Bespoke Data interface for ID: 7"},
      {"schema holds no dataset", [&] { p->GetDatasetSchema("X"); }, "\"X\" does not exist"},
      {"no SQL commands", [&] { p->ExecuteSQLCommand("DELETE FROM T"); }, "not allowed"},
  };
  for (const Case& c : cases) {
    std::string e = dataservice::testing::ErrorOf(c.call);
    EXPECT_EQ(e.rfind(dataservice::testing::ServerError(""), 0), 0u) << c.what << ": " << e;
    EXPECT_NE(e.find(c.contains), std::string::npos) << c.what << ": " << e;
    EXPECT_EQ(p->last_status(), 500) << c.what;
  }
  // A cancel of an unknown request does nothing.
  EXPECT_NO_THROW(p->ExternalDataCancel(5));
  EXPECT_NO_THROW(p->BespokeDataCancel(5));
}

TEST_F(ServiceTest, DataAndSchemaWithRowLimits) {
  auto p = Proxy();
  struct Case {
    int32_t max_rows;
    size_t rows;
  };
  for (Case c : {Case{-1, 3}, Case{0, 0}, Case{2, 2}, Case{5, 3}}) {
    rpc::BinaryPtr b = p->GetDataAndSchema(
        "Main", "SELECT ID, SURNAME, FORENAME FROM PATIENTS ORDER BY ID", c.max_rows);
    auto ds = wire::dastream::ReadDatasetStream(b->View(), "DynamicDataset");
    ASSERT_EQ(ds->Fields().size(), 3u);
    EXPECT_EQ(ds->Fields()[1].Name, "SURNAME");
    EXPECT_EQ(ds->Rows().size(), c.rows) << c.max_rows;
    if (c.rows == 3) {
      EXPECT_EQ(ds->Rows()[2][1].AsString(), "O'BRIEN");
      EXPECT_TRUE(ds->Rows()[2][2].IsNull());
    }
  }
}

TEST_F(ServiceTest, QueryFunctionColumnsTravelInTheRows) {
  auto p = Proxy();
  rpc::orvaQueryFuncs q;
  q.AuthorityName = "North";
  q.AuthorityID = 7;
  q.IntDBType = 2;
  q.Defs().items = {"xADDSTRINGS(SURNAME, FULLNAME, M, 60, ' ', FORENAME)",
                    "xRJENCRYPTIDTOSTR(SURNAME, CODE)", "not a function"};
  rpc::BinaryPtr b = p->GetDataAndSchemaEx(
      "Main",
      "SELECT ID, SURNAME, FORENAME, '                    ' AS FULLNAME, "
      "'                                            ' AS CODE FROM PATIENTS ORDER BY ID",
      -1, &q);
  auto ds = wire::dastream::ReadDatasetStream(b->View());
  ASSERT_EQ(ds->Fields().size(), 5u);
  EXPECT_FALSE(ds->Fields()[3].Calculated);
  EXPECT_EQ(ds->Rows()[0][3].AsString(), "Smith John");
  std::string code = ds->Rows()[0][4].AsString();
  EXPECT_EQ(code.size(), 24u);  // one AES block in Base64

  // The same code deciphers with the same authority.
  rpc::orvaQueryFuncs d;
  d.AuthorityName = "North";
  d.Defs().items = {"xRJDECRYPTSTR(CODE, PLAIN)"};
  rpc::BinaryPtr back =
      p->GetDataAndSchemaEx("Main", "SELECT '" + code + "' AS CODE, '          ' AS PLAIN", -1, &d);
  EXPECT_EQ(wire::dastream::ReadDatasetStream(back->View())->Rows()[0][1].AsString(), "SMITH");

  rpc::orvaQueryFuncs bad;
  bad.Defs().items = {"xGETEXPONENT()"};
  EXPECT_EQ(
      dataservice::testing::ErrorOf([&] { p->GetDataAndSchemaEx("Main", "SELECT 1", -1, &bad); }),
      dataservice::testing::ServerError("Function xGETEXPONENT parameter count less than two"));
  // An absent struct streams the result without calculated columns.
  rpc::BinaryPtr plain = p->GetDataAndSchemaEx("Main", "SELECT ID FROM PATIENTS", -1, nullptr);
  EXPECT_EQ(wire::dastream::ReadDatasetStream(plain->View())->Rows().size(), 3u);
}

TEST_F(ServiceTest, ExecuteSQLExInsertsEveryRow) {
  auto p = Proxy();
  rpc::orvaQueryFuncs q;
  q.Defs().items = {"xADDSTRINGS(SURNAME, C, U, 20, '-', 'x')"};
  EXPECT_EQ(p->ExecuteSQLEx("Main", "SELECT ID, SURNAME, '          ' AS C FROM PATIENTS", &q,
                            "INSERT INTO T (A, B, C)"),
            3);
  EXPECT_EQ(p->GetValueFromSQL("Main", "SELECT C FROM T WHERE A = 1").AsString(), "SMITH-X");
}

TEST_F(ServiceTest, PumpDataCopiesBetweenDataNames) {
  auto p = Proxy();
  for (int i = 4; i <= 25; ++i) {
    p->ExecuteSQL("Main", "INSERT INTO PATIENTS VALUES (" + std::to_string(i) + ", 'S', 'F')");
  }
  rpc::TDAStringArray dest({"A", "B"});
  rpc::TDAStringArray src({"ID", "SURNAME"});
  EXPECT_EQ(p->PumpData("Main", "Other", "SELECT ID, SURNAME, FORENAME FROM PATIENTS", "T", &src,
                        &dest, 10),
            10);
  EXPECT_EQ(p->PumpData("Main", "Other", "SELECT ID, SURNAME, FORENAME FROM PATIENTS", "T", nullptr,
                        nullptr, 0),
            25);
  EXPECT_EQ(p->GetIntegerFromSQL("Other", "SELECT COUNT(*) FROM T"), 35);
  // Times keep their milliseconds from one ODBC database to another.
  p->ExecuteSQL("Main", "CREATE TABLE TIMES (K INTEGER, T TIME)");
  p->ExecuteSQL("Main", "INSERT INTO TIMES VALUES (1, '10:11:12.345')");
  p->ExecuteSQL("Other", "CREATE TABLE TIMES (K INTEGER, T TIME)");
  EXPECT_EQ(p->PumpData("Main", "Other", "SELECT K, T FROM TIMES", "TIMES", nullptr, nullptr, 0),
            1);
  EXPECT_EQ(p->GetValueFromSQL("Other", "SELECT T || '' FROM TIMES").AsString(), "10:11:12.345");
  rpc::TDAStringArray three({"ID", "SURNAME", "FORENAME"});
  EXPECT_EQ(
      dataservice::testing::ErrorOf([&] {
        p->PumpData("Main", "Other", "SELECT ID, SURNAME, FORENAME FROM PATIENTS", "T", &three,
                    &dest, 0);
      }),
      dataservice::testing::ServerError("Destination field count 2 must match source count 3"));
}

TEST_F(ServiceTest, SavesBlobAndTextFields) {
  auto p = Proxy();
  wire::Binary first(std::string("\x00\x01\x02", 3));
  wire::Binary second(std::string(300, 'z'));
  EXPECT_EQ(p->SaveBlobField("Main", "BLOBS", "NAME", "DATA", "it's", &first), 1);   // insert
  EXPECT_EQ(p->SaveBlobField("Main", "BLOBS", "NAME", "DATA", "it's", &second), 1);  // update
  EXPECT_EQ(p->GetIntegerFromSQL("Main", "SELECT LENGTH(DATA) FROM BLOBS WHERE NAME = 'it''s'"),
            300);

  struct Case {
    std::string table, key;
    bool file;
  };
  for (const Case& c :
       {Case{"VRINPUTFILES", "{1}.EQD", true}, Case{"vrinputfiles", "{2}.EQD", false},
        Case{"VRINPUTFILES", "report.eqd", true}, Case{"VRINPUTFILES", "plain.txt", false}}) {
    EXPECT_EQ(p->SaveTextField("Main", c.table, "FILENAME", "CONTENT", c.key, "a\nb\r\nc"), 1);
    std::string path = *dir_ / ("cache/" + c.key);
    EXPECT_EQ(std::filesystem::exists(path), c.file) << c.key;
    if (c.file) {
      EXPECT_EQ(ReadAll(path), "a\r\nb\r\nc\r\n");
    }
  }
  // A key that is no bare file name: the row is saved, no file is written, the call fails.
  std::string e = dataservice::testing::ErrorOf(
      [&] { p->SaveTextField("Main", "VRINPUTFILES", "FILENAME", "CONTENT", "../x.EQD", "t"); });
  EXPECT_NE(e.find("not a bare file name"), std::string::npos) << e;
  EXPECT_FALSE(std::filesystem::exists(*dir_ / "x.EQD"));
  EXPECT_EQ(
      p->GetIntegerFromSQL("Main", "SELECT COUNT(*) FROM VRINPUTFILES WHERE FILENAME = '../x.EQD'"),
      1);
}

// Others may write into the file cache: a link planted at a definition's
// name is refused, naming the file, and nothing is written through it; the
// row is saved all the same.
TEST_F(ServiceTest, LinkInTheFileCacheIsNotWrittenThrough) {
  auto p = Proxy();
  const std::string elsewhere = *dir_ / "elsewhere.txt";
  platform::testing::TempDirForTests::WriteFile(elsewhere, "keep");
  const std::string linked = *dir_ / "cache/{L}.EQD";
  const std::string dangling = *dir_ / "cache/{D}.EQD";
  std::filesystem::create_symlink(elsewhere, linked);
  std::filesystem::create_symlink(*dir_ / "created-outside.EQD", dangling);
  for (const std::string& path : {linked, dangling}) {
    const std::string key = platform::ExtractFileName(path);
    const std::string e = dataservice::testing::ErrorOf(
        [&] { p->SaveTextField("Main", "VRINPUTFILES", "FILENAME", "CONTENT", key, "text"); });
    EXPECT_NE(e.find("Cannot create file \"" + path + "\""), std::string::npos) << e;
    EXPECT_NE(e.find("symbolic link"), std::string::npos) << e;
    EXPECT_TRUE(std::filesystem::is_symlink(path)) << path;
    EXPECT_EQ(p->GetIntegerFromSQL(
                  "Main", "SELECT COUNT(*) FROM VRINPUTFILES WHERE FILENAME = '" + key + "'"),
              1);
  }
  EXPECT_EQ(ReadAll(elsewhere), "keep");
  EXPECT_FALSE(std::filesystem::exists(*dir_ / "created-outside.EQD"));
  std::filesystem::remove(linked);
  std::filesystem::remove(dangling);
}

// A client's definitions and the databases the service creates are readable
// by the service alone, whatever the umask it was started with.
TEST_F(ServiceTest, FilesItCreatesAreItsOwnUnderUmask022) {
  const mode_t old_umask = umask(022);
  const auto mode_of = [](const std::string& path) {
    return std::filesystem::status(path).permissions() & std::filesystem::perms::all;
  };
  const std::string left = *dir_ / "cache/{OLD}.EQD";
  platform::testing::TempDirForTests::WriteFile(left, "old");
  std::filesystem::permissions(left, std::filesystem::perms(0644));
  const std::string fresh_ado = *dir_ / "fresh_ado.db";
  const std::string fresh_dbx = *dir_ / "fresh_dbx.db";
  std::filesystem::remove(fresh_ado);
  std::filesystem::remove(fresh_dbx);
  {
    std::string settings = DefaultSettings();
    settings.replace(settings.find("Count=3\r\n"), 9, "Count=5\r\n4=FreshAdo\r\n5=FreshDbx\r\n");
    ScopedSettings scoped(
        settings +
        "[FreshAdo]\r\nConnectionString=ADO?AuxDriver=MSDASQL;Driver=SQLite3;"
        "Database=" +
        fresh_ado + ";\r\n[FreshDbx]\r\nConnectionString=DBX?Database=" + fresh_dbx + ";\r\n");
    auto p = Proxy();
    for (const char* key : {"{NEW}.EQD", "{OLD}.EQD"})
      EXPECT_EQ(p->SaveTextField("Main", "VRINPUTFILES", "FILENAME", "CONTENT", key, "a"), 1);
    for (const char* name : {"FreshAdo", "FreshDbx"})
      p->ExecuteSQL(name, "CREATE TABLE PATIENTS (ID INTEGER, SURNAME VARCHAR(40))");
  }
  umask(old_umask);
  for (const std::string& path : {*dir_ / "cache/{NEW}.EQD", left, fresh_ado, fresh_dbx})
    EXPECT_EQ(mode_of(path), std::filesystem::perms(0600)) << path;
  EXPECT_EQ(ReadAll(left), "a\r\n");
}

TEST_F(ServiceTest, TextPointerOperationsNeedAdo) {
  auto p = Proxy();
  rpc::BlobPointerArray ptr;
  ptr.items.assign(16, 0);
  struct Case {
    std::function<void()> call;
    std::string message;
  };
  const Case cases[] = {
      {[&] { p->SaveLargeBlobFieldAddChunk("Lite", "T", "B", "x", 0, &ptr, 1); },
       "SaveLargeBlobFielAddChunk - Attempting to use ADO Method with non-ADO database"},
      {[&] { p->ReadLargeTextField("Lite", "T", "B", "A", Variant(1), 0, 10); },
       "ReadLargeTextField - Attempting to use ADO Method with non-ADO database"},
      {[&] { p->GetBlobLength("Lite", "T", "B", "A", Variant(1)); },
       "GetBlobLength - Attempting to use ADO Method with non-ADO database"},
      {[&] { p->SaveLargeBlobFieldStart("Lite", "T", "A", "B", "1", "x", 1); },
       "SaveLargeBlobFieldStart - Attempting to use ADO Method with non-ADO database"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dataservice::testing::ErrorOf(c.call), dataservice::testing::ServerError(c.message));
  // On a database without text pointers the start fails and leaves no placeholder row.
  EXPECT_NE(dataservice::testing::ErrorOf(
                [&] { p->SaveLargeBlobFieldStart("Main", "T", "B", "C", "k", "x", 1); }),
            "(no error)");
  EXPECT_EQ(p->GetIntegerFromSQL("Main", "SELECT COUNT(*) FROM T"), 0);
}

TEST_F(ServiceTest, ConcurrentClients) {
  constexpr int kClients = 16;
  std::vector<std::future<std::string>> results;
  for (int i = 0; i < kClients; ++i) {
    results.push_back(std::async(std::launch::async, [this, i] {
      auto p = Proxy();
      std::string out;
      for (int round = 0; round < 5; ++round) {
        rpc::BinaryPtr b = p->GetDataAndSchema(
            "Main", "SELECT " + std::to_string(i) + " AS N, SURNAME FROM PATIENTS WHERE ID = 1",
            -1);
        auto ds = wire::dastream::ReadDatasetStream(b->View());
        out = ds->Rows()[0][0].AsString() + ":" + ds->Rows()[0][1].AsString();
      }
      return out;
    }));
  }
  for (int i = 0; i < kClients; ++i) EXPECT_EQ(results[i].get(), std::to_string(i) + ":SMITH");
}

TEST_F(ServiceTest, ConnectionFailureEmptiesThePool) {
  auto p = Proxy();
  p->GetIntegerFromSQL("Main", "SELECT 1");
  ASSERT_GT(module_->ConnectionManager().FreeCount(), 0);
  std::string e = dataservice::testing::ErrorOf(
      [&] { p->GetIntegerFromSQL("Main", "SELECT * FROM \"Connection failure\""); });
  EXPECT_NE(e.find("Connection failure"), std::string::npos) << e;
  EXPECT_EQ(module_->ConnectionManager().ConnectionCount(), 0);
  EXPECT_EQ(p->CheckConnection(), 1);  // the next request opens fresh connections
}

// The text log lines one call writes, without their date and time.
std::vector<std::string> LinesLoggedBy(const std::function<void()>& call) {
  const std::string path = common::VarnelLog().error_log_file();
  std::ofstream(path, std::ios::trunc).close();
  try {
    call();
  } catch (const std::exception&) {
  }
  std::vector<std::string> lines;
  std::istringstream in(ReadAll(path));
  for (std::string line; std::getline(in, line);) {
    size_t text = line.find(": ");
    lines.push_back(text == std::string::npos ? line : line.substr(text + 2));
  }
  return lines;
}

// Where each operation's error frame begins and what it logs on the way:
// a failure before the frame is neither logged nor checked for a lost link.
TEST_F(ServiceTest, EachOperationLogsItsFrame) {
  if (common::VarnelLog().uses_dispatcher()) GTEST_SKIP() << "this test reads the text log";
  auto p = Proxy();
  rpc::orvaQueryFuncs one;
  one.Defs().items = {"xADDSTRINGS(SURNAME, C, U, 20, '-', 'x')"};
  rpc::orvaQueryFuncs bad;
  bad.Defs().items = {"xGETEXPONENT()"};
  rpc::TDAStringArray names({"A"});
  wire::Binary bytes(std::string("b"));
  rpc::BlobPointerArray pointer;
  pointer.items.assign(16, 0);
  const std::string timeout = "ADOQuery Timeout set";
  const std::string unknown = "Error: Connection \"Nope\" not found in the connection list";
  const std::string bad_funcs = "Error: Function xGETEXPONENT parameter count less than two";
  struct Case {
    const char* what;
    std::function<void()> call;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"GetDataAndSchema",
       [&] { p->GetDataAndSchema("Main", "SELECT ID FROM PATIENTS", -1); },
       {timeout, "Dataset open, writing binary result", "Binary result completed"}},
      {"GetDataAndSchemaEx",
       [&] { p->GetDataAndSchemaEx("Main", "SELECT ID FROM PATIENTS", -1, nullptr); },
       {timeout}},
      {"ExecuteSQLEx",
       [&] {
         p->ExecuteSQLEx("Main", "SELECT ID, SURNAME, '          ' AS C FROM PATIENTS", &one,
                         "INSERT INTO T (A, B, C)");
       },
       {"Created connection", "Setting query functions: 1", "Finished setting query functions",
        "Creating working dataset", "Created working dataset", timeout}},
      {"ExecuteSQL", [&] { p->ExecuteSQL("Main", "DELETE FROM T"); }, {timeout}},
      {"TestSQL", [&] { p->TestSQL("Main", "DELETE FROM T"); }, {}},
      {"PumpData",
       [&] { p->PumpData("Main", "Other", "SELECT ID FROM PATIENTS", "T", &names, &names, 0); },
       {timeout, timeout}},  // the source query and the insert
      {"GetValueFromSQL", [&] { p->GetValueFromSQL("Main", "SELECT 1"); }, {timeout}},
      {"CheckConnection", [&] { p->CheckConnection(); }, {}},
      {"SaveBlobField",
       [&] { p->SaveBlobField("Main", "BLOBS", "NAME", "DATA", "k", &bytes); },
       {timeout}},
      {"SaveTextField", [&] { p->SaveTextField("Main", "T", "B", "C", "k", "t"); }, {}},
      {"GetStoredProcText",
       [&] { p->GetStoredProcText("Main", "P"); },
       {"Error: [SQLite]no such table: syscomments (1)"}},
      // The text-pointer operations: one ADO time-out each, on the first dataset.
      {"SaveLargeBlobFieldStart",
       [&] { p->SaveLargeBlobFieldStart("Main", "T", "B", "C", "k", "chunk", 5); },
       {timeout, "Adding content : chunk", "Error: [SQLite]no such function: TEXTPTR (1)"}},
      {"SaveLargeBlobFieldAddChunk",
       [&] { p->SaveLargeBlobFieldAddChunk("Main", "T", "C", "chunk", 0, &pointer, 5); },
       {timeout, "Error: [SQLite]near \"UPDATETEXT\": syntax error (1)"}},
      {"ReadLargeTextField",
       [&] { p->ReadLargeTextField("Main", "T", "C", "B", Variant("k"), 0, 10); },
       {timeout, "Error: [SQLite]only one SQL statement allowed"}},
      {"GetBlobLength",
       [&] { p->GetBlobLength("Main", "T", "C", "B", Variant("k")); },
       {timeout, "Error: [SQLite]no such function: DATALENGTH (1)"}},
      // Unknown data names: the frames that begin after the connection see nothing.
      {"GetMSCatalogName", [&] { p->GetMSCatalogName("Nope"); }, {}},
      {"GetTableNames", [&] { p->GetTableNames("Nope"); }, {}},
      {"GetProcedureNames", [&] { p->GetProcedureNames("Nope"); }, {}},
      {"TableExists", [&] { p->TableExists("Nope", "T"); }, {}},
      {"GetStoredProcText", [&] { p->GetStoredProcText("Nope", "P"); }, {}},
      {"GetIntegerFromSQL", [&] { p->GetIntegerFromSQL("Nope", "SELECT 1"); }, {}},
      {"GetDataAndSchemaEx unknown",
       [&] { p->GetDataAndSchemaEx("Nope", "SELECT 1", -1, &one); },
       {}},
      {"ExecuteSQLEx unknown",
       [&] { p->ExecuteSQLEx("Nope", "SELECT 1", &one, "INSERT INTO T"); },
       {}},
      {"GetDataAndSchema unknown", [&] { p->GetDataAndSchema("Nope", "SELECT 1", -1); }, {unknown}},
      {"ExecuteSQL unknown", [&] { p->ExecuteSQL("Nope", "SELECT 1"); }, {unknown}},
      {"TestSQL unknown", [&] { p->TestSQL("Nope", "SELECT 1"); }, {unknown}},
      {"PumpData unknown",
       [&] { p->PumpData("Nope", "Main", "SELECT 1", "T", &names, &names, 0); },
       {unknown}},
      {"SaveBlobField unknown",
       [&] { p->SaveBlobField("Nope", "T", "A", "B", "k", &bytes); },
       {unknown}},
      {"SaveTextField unknown",
       [&] { p->SaveTextField("Nope", "T", "A", "B", "k", "t"); },
       {unknown}},
      {"GetBlobLength unknown",
       [&] { p->GetBlobLength("Nope", "T", "B", "A", Variant(1)); },
       {unknown}},
      // A bad query function: logged by ExecuteSQLEx only.
      {"GetDataAndSchemaEx bad function",
       [&] { p->GetDataAndSchemaEx("Main", "SELECT 1", -1, &bad); },
       {}},
      {"ExecuteSQLEx bad function",
       [&] { p->ExecuteSQLEx("Main", "SELECT 1", &bad, "INSERT INTO T"); },
       {"Created connection", "Setting query functions: 1", bad_funcs}},
      // A lost link empties the pool; the schema lists swallow their failure.
      {"connection failure",
       [&] { p->GetIntegerFromSQL("Main", "SELECT * FROM \"Connection failure\""); },
       {timeout, "Error: [SQLite]no such table: Connection failure (1)", "Resetting Pool"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LinesLoggedBy(c.call), c.lines) << c.what;
  }
}

// One entry is one line: a value's line break (a driver's message of two
// lines) is written escaped, so no line of the log starts where it did.
TEST_F(ServiceTest, LineBreaksOfALoggedValueStayInItsEntry) {
  if (common::VarnelLog().uses_dispatcher()) GTEST_SKIP() << "this test reads the text log";
  auto p = Proxy();
  const std::vector<std::string> lines =
      LinesLoggedBy([&] { p->GetIntegerFromSQL("Main", "SELECT * FROM \"two\r\nlines FORGED\""); });
  int entries = 0;
  for (const std::string& line : lines) {
    if (line.find("FORGED") == std::string::npos) continue;
    ++entries;
    EXPECT_NE(line.find("no such table: two\\r\\nlines FORGED"), std::string::npos) << line;
  }
  EXPECT_GE(entries, 1);
}

// Every key of the settings file with its default, read in order: a missing
// count ends the reading and leaves the later keys as they were.
TEST_F(ServiceTest, SettingsKeysAndTheirDefaults) {
  const std::string log_default =
      common::GetProgramFilesDir() + "/VarnelSoft/Tessavo/OrvaDataService.csl";
  const std::string cache_default = common::GetProgramFilesDir() + "/VarnelSoft/Tessavo/FileCache";
  struct Case {
    const char* what;
    std::string settings;
    std::vector<std::string> connections;  // "name=string", "*" before the default
    std::string host_class, log_file, script_path;
    int max_pool;
  };
  const Case cases[] = {
      {"defaults",
       "[Databases]\r\nCount=3\r\n1=Main\r\n2=Archive\r\n3=\r\n[Main]\r\nConnectionString=ADO?a;"
       "\r\n[archive]\r\nconnectionstring=IBX?b;\r\n",
       {"*Main=ADO?a;", "Archive=IBX?b;"},
       "",
       log_default,
       cache_default,
       300},
      {"every key",
       "[Databases]\r\nCount=1\r\n1=Main\r\n[Main]\r\nConnectionString=ADO?a;\r\n"
       "[HostInterface]\r\nClassName=Host.IF\r\n[Server]\r\nLogFile=/l.csl\r\nMaxPoolSize=7\r\n"
       "[Paths]\r\nSQLScriptPath=/cache\r\n",
       {"*Main=ADO?a;"},
       "Host.IF",
       "/l.csl",
       "/cache",
       7},
      {"no count",
       "[HostInterface]\r\nClassName=Other\r\n[Server]\r\nMaxPoolSize=9\r\n",
       {},
       "Host.IF",
       "/l.csl",
       "/cache",
       7},
      {"negative count, a number that is none",
       "[Databases]\r\nCount=-1\r\n1=Main\r\n[Server]\r\nMaxPoolSize=many\r\n",
       {},
       "",
       log_default,
       cache_default,
       300},
      {"first entry empty: no default",
       "[Databases]\r\nCount=2\r\n2=Main\r\n[Main]\r\nConnectionString=ADO?a;\r\n",
       {"Main=ADO?a;"},
       "",
       log_default,
       cache_default,
       300},
  };
  for (const Case& c : cases) {
    WriteSettings(c.settings + dataservice::testing::TestSecuritySettings());
    module_->LoadSettings();
    std::vector<std::string> connections;
    for (const auto& d : module_->ConnectionManager().ConnectionDefinitions()) {
      connections.push_back((d.is_default ? "*" : "") + d.name + "=" + d.connection_string);
    }
    EXPECT_EQ(connections, c.connections) << c.what;
    EXPECT_EQ(module_->HostIFClassName(), c.host_class) << c.what;
    EXPECT_EQ(module_->LogFile(), c.log_file) << c.what;
    EXPECT_EQ(module_->SQLScriptPath(), c.script_path) << c.what;
    EXPECT_EQ(module_->ConnectionManager().MaxPoolSize(), c.max_pool) << c.what;
    EXPECT_EQ(module_->ConnectionManager().PoolTimeoutSeconds(), 60) << c.what;
  }
  WriteSettings(DefaultSettings());
  module_->LoadSettings();
}

// Without a default connection every call fails; a first data name that is
// not an ADO one, which would fail them all too, refuses the settings.
TEST_F(ServiceTest, DefaultConnectionRules) {
  auto p = Proxy();
  struct Case {
    std::string settings;
    std::string error;
    std::string refusal = "(no error)";  // of the settings
  };
  const std::string ini = *dir_ / "OrvaDataServer.INI";
  const Case cases[] = {
      {"[Databases]\r\nCount=0\r\n[Security]\r\nMessageKey=" +
           std::string(dataservice::testing::kTestMessageKey) + "\r\n",
       "No default connection"},
      {"[Databases]\r\nCount=2\r\n2=Main\r\n[Main]\r\nConnectionString=DBX?Database=x.db;\r\n"
       "[Security]\r\nMessageKey=" +
           std::string(dataservice::testing::kTestMessageKey) + "\r\n",
       "No default connection"},
      {"[Databases]\r\nCount=1\r\n1=Lite\r\n[Lite]\r\nConnectionString=DBX?Database=" +
           (*dir_ / "main.db") +
           ";\r\n[Security]\r\nMessageKey=" + dataservice::testing::kTestMessageKey + "\r\n",
       "Invalid class typecast",
       "[Lite] ConnectionString in " + ini +
           " is not an ADO connection string (ADO?...): Lite, the first data name of [Databases], "
           "is the connection every call takes, which must be an ADO one"},
  };
  for (const Case& c : cases) {
    WriteSettings(c.settings);
    EXPECT_EQ(dataservice::testing::ErrorOf([&] { module_->LoadSettings(); }), c.refusal);
    std::string e = dataservice::testing::ErrorOf([&] { p->CheckConnection(); });
    EXPECT_EQ(e.rfind(dataservice::testing::ServerError(""), 0), 0u) << e;
    EXPECT_NE(e.find(c.error), std::string::npos) << e;
  }
  WriteSettings(DefaultSettings());
  module_->LoadSettings();
  EXPECT_EQ(p->CheckConnection(), 1);
  EXPECT_EQ(p->GetAvailableDatabases()->items.size(), 3u);
}

using http::HttpClientChannel;
using http::HttpReply;
using rpc::kLibraryName;
using rpc::kServiceName;
using rpc::TOrvaDataservice_Proxy;
using testing::ErrorOf;
using testing::ServerError;
using testing::TestEnvelope;
using testing::ThreadCount;
using wire::dastream::ReadDatasetStream;

// The default settings with extra [Server] keys.
std::string WithServerKeys(const std::string& settings, const std::string& keys) {
  std::string out = settings;
  const size_t at = out.find("[Server]\r\n");
  out.insert(at + 10, keys);
  return out;
}

// Every call is answered at small pool sizes, however many come at once: an
// operation on the default name, one on another name, and PumpData (two
// connections together, which a pool of one can never give: a clear error).
TEST_F(ServiceTest, EveryCallIsAnsweredAtSmallPoolSizes) {
  struct Kind {
    const char* name;
    std::function<void(TOrvaDataservice_Proxy&)> call;
    bool needs_two;
  };
  const Kind kinds[] = {
      {"default name", [](auto& p) { EXPECT_EQ(p.GetIntegerFromSQL("Main", "SELECT 7"), 7); },
       false},
      {"other name",
       [](auto& p) { EXPECT_EQ(p.GetIntegerFromSQL("Other", "SELECT COUNT(*) FROM PATIENTS"), 3); },
       false},
      {"PumpData",
       [](auto& p) {
         EXPECT_EQ(p.PumpData("Main", "Other", "SELECT ID, SURNAME, FORENAME FROM PATIENTS", "T",
                              nullptr, nullptr, 0),
                   3);
       },
       true},
  };
  for (int size : {1, 2}) {
    ScopedSettings settings(WithServerKeys(DefaultSettings(), "PoolWaitSeconds=60\r\n"), size);
    for (int callers : {1, 2, 8}) {
      for (const Kind& k : kinds) {
        SCOPED_TRACE(std::string(k.name) + " pool " + std::to_string(size) + " callers " +
                     std::to_string(callers));
        std::vector<std::future<std::string>> results;
        for (int i = 0; i < callers; ++i) {
          results.push_back(std::async(std::launch::async, [&] {
            return ErrorOf([&] {
              auto p = Proxy();
              k.call(*p);
            });
          }));
        }
        for (auto& r : results) {
          const std::string e = r.get();
          if (k.needs_two && size < 2) {
            EXPECT_NE(e.find("exceeds the pool limit MaxPoolSize=1"), std::string::npos) << e;
          } else {
            EXPECT_EQ(e, "(no error)");
          }
        }
      }
    }
  }
}

// MaxPoolSize=1: a request waits while the pool's one connection is held,
// then runs once it is given back.
TEST_F(ServiceTest, AtPoolSizeOneASecondRequestWaitsThenRuns) {
  ScopedSettings settings(WithServerKeys(DefaultSettings(), "PoolWaitSeconds=60\r\n"), 1);
  data::ConnectionManager& pool = module_->ConnectionManager();
  auto held = pool.NewConnection("Other");
  auto second = std::async(std::launch::async,
                           [&] { return Proxy()->GetIntegerFromSQL("Main", "SELECT 2"); });
  ASSERT_TRUE(platform::testing::PollUntil([&] { return pool.WaiterCount() == 1; },
                                           std::chrono::seconds(30)));
  EXPECT_EQ(second.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  held.reset();
  EXPECT_EQ(second.get(), 2);
  EXPECT_EQ(pool.WaiterCount(), 0);
}

// A request that cannot get a connection within PoolWaitSeconds fails with
// an error naming the data name and the limit.
TEST_F(ServiceTest, PoolWaitEndsWithAClearError) {
  ScopedSettings settings(WithServerKeys(DefaultSettings(), "PoolWaitSeconds=0\r\n"), 1);
  auto held = module_->ConnectionManager().NewConnection("Other");
  const std::string e = ErrorOf([&] { Proxy()->CheckConnection(); });
  EXPECT_NE(e.find("\"Main\""), std::string::npos) << e;
  EXPECT_NE(e.find("MaxPoolSize=1"), std::string::npos) << e;
  held.reset();
  EXPECT_EQ(Proxy()->CheckConnection(), 1);
}

// A reload that points a data name elsewhere serves the new database at once.
TEST_F(ServiceTest, ReloadWithAChangedConnectionStringServesTheNewDatabase) {
  auto p = Proxy();
  EXPECT_EQ(p->GetIntegerFromSQL("Other", "SELECT COUNT(*) FROM PATIENTS"), 3);
  ASSERT_GT(module_->ConnectionManager().FreeCount(), 0);
  {
    std::shared_ptr<data::Connection> c =
        data::OpenConnection("DBX?Database=" + (*dir_ / "third.db") + ";");
    data::Command(c, "DROP TABLE IF EXISTS PATIENTS").Execute();
    data::Command(c, "CREATE TABLE PATIENTS (ID INTEGER)").Execute();
  }
  std::string settings = DefaultSettings();
  const std::string other = *dir_ / "other.db";
  settings.replace(settings.find(other), other.size(), *dir_ / "third.db");
  WriteSettings(settings);
  module_->LoadSettings();
  EXPECT_EQ(p->GetIntegerFromSQL("Other", "SELECT COUNT(*) FROM PATIENTS"), 0);
  WriteSettings(DefaultSettings());
  module_->LoadSettings();
  EXPECT_EQ(p->GetIntegerFromSQL("Other", "SELECT COUNT(*) FROM PATIENTS"), 3);
}

// Integers beyond 32 bits come back exactly through ADO and DBX;
// GetIntegerFromSQL refuses them rather than wrapping.
TEST_F(ServiceTest, IntegersBeyond32BitsComeBackExactly) {
  auto p = Proxy();
  const int64_t big = int64_t{1} << 40;
  p->ExecuteSQL("Main", "INSERT INTO T (A) VALUES (" + std::to_string(big) + ")");
  p->ExecuteSQL("Main", "INSERT INTO T (A) VALUES (2147483648)");
  for (const char* name : {"Main", "Lite"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(p->GetValueFromSQL(name, "SELECT MAX(A) FROM T").AsInt64(), big);
    EXPECT_EQ(p->GetValueFromSQL(name, "SELECT MIN(A) FROM T").AsInt64(), int64_t{1} << 31);
    auto ds =
        ReadDatasetStream(p->GetDataAndSchema(name, "SELECT A FROM T ORDER BY A", -1)->View());
    ASSERT_EQ(ds->Rows().size(), 2u);
    EXPECT_EQ(ds->Rows()[0][0].AsInt64(), int64_t{1} << 31);
    EXPECT_EQ(ds->Rows()[1][0].AsInt64(), big);
    EXPECT_EQ(ErrorOf([&] { p->GetIntegerFromSQL(name, "SELECT MAX(A) FROM T"); }),
              ServerError("The value 1099511627776 does not fit a 32-bit integer"));
  }
}

TEST_F(ServiceTest, EmptySqlFailsWithAClearError) {
  auto p = Proxy();
  for (const char* name : {"Main", "Lite"}) {
    EXPECT_EQ(ErrorOf([&] { p->ExecuteSQL(name, ""); }), ServerError("The SQL text is empty"));
    EXPECT_EQ(ErrorOf([&] { p->GetDataAndSchema(name, "  ", -1); }),
              ServerError("The SQL text is empty"));
  }
}

// What a request unpacks and inflates is held to MaxRequestSizeMB, for the
// envelope and for the message body, whatever the lengths they state.
TEST_F(ServiceTest, InflationIsHeldToTheRequestSizeLimit) {
  ScopedSettings settings(WithServerKeys(DefaultSettings(), "MaxRequestSizeMB=1\r\n"));
  // A message of 2 MiB: its envelope is a few kilobytes.
  wire::TROBinMessage m;
  m.InitializeRequestMessage(nullptr, kLibraryName, kServiceName, "CheckConnection");
  m.WriteParam("filler", std::string(2 << 20, 'x'));
  m.FinalizeMessage();
  wire::MemoryStream raw;
  m.WriteToStream(raw);
  ASSERT_EQ(static_cast<uint8_t>(raw.View()[5]), 1);  // the body is compressed
  // Enveloped without compression: the body's own inflation meets the limit.
  wire::TROEncryption cipher_only = TestEnvelope();
  cipher_only.UseCompression = false;
  wire::MemoryStream body_only;
  cipher_only.Encrypt(raw, body_only);
  HttpClientChannel ch(Url());
  HttpReply r = ch.Post(body_only.data());
  EXPECT_EQ(r.status, 500);
  wire::MemoryStream in(r.body), plain;
  TestEnvelope().Decrypt(in, plain);
  plain.Rewind();
  wire::TROBinMessage reader;
  EXPECT_EQ(ErrorOf([&] { reader.ReadFromStream(plain); }),
            ServerError("Compressed message body is larger than 1048576 bytes"));
  // The whole message uncompressed in a compressed envelope: refused from
  // its stated length, before inflating.
  wire::TROBinMessage flat;
  flat.SetUseCompression(false);
  flat.InitializeRequestMessage(nullptr, kLibraryName, kServiceName, "CheckConnection");
  flat.WriteParam("filler", std::string(2 << 20, 'x'));
  flat.FinalizeMessage();
  wire::MemoryStream flat_raw, packed;
  flat.WriteToStream(flat_raw);
  wire::PackStream(flat_raw, packed, "", true, wire::tetNone, "");
  // Its compressed form enciphered as it stands (a writer would pad it to
  // the message's length), under the flags of a compressed and enciphered
  // envelope.
  wire::MemoryStream compressed(std::string(packed.View().substr(11))), wrapped;
  wire::PackStream(compressed, wrapped, dataservice::testing::kTestMessageKey, false,
                   wire::tetBlowfish, "");
  std::string body = wrapped.Release();
  body[7] = 3;
  ASSERT_LT(body.size(), 100000u);
  r = ch.Post(body);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, wire::kCannotUnwrapText);
  const std::string log = ReadAll(*dir_ / "log/OrvaDataService.log");
  EXPECT_NE(log.find("more than the limit of 1048576 bytes); the client's message key may differ"),
            std::string::npos)
      << log;
}

// A request of minutes of work in the statement before its first row.
std::string LongCallRequest() {
  wire::TROBinMessage m;
  m.InitializeRequestMessage(nullptr, rpc::kLibraryName, rpc::kServiceName, "GetDataAndSchema");
  m.WriteParam("vDataname", std::string("Main"));
  m.WriteParam("vSQL", std::string("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                                   "WHERE x < 4000000000) SELECT count(*) FROM c"));
  m.WriteParam("vMaxRows", int32_t{-1});
  m.FinalizeMessage();
  wire::MemoryStream raw, wrapped;
  m.WriteToStream(raw);
  TestEnvelope().Encrypt(raw, wrapped);
  return "POST /Bin HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(wrapped.Size()) +
         "\r\n\r\n" + wrapped.data();
}

// Sends LongCallRequest on client, the log emptied first, and waits until
// its statement is about to run (or runs).
void StartLongCall(http::testing::RawClient& client, const std::string& log) {
  std::ofstream(log, std::ios::trunc).close();
  ASSERT_TRUE(client.Send(LongCallRequest()));
  ASSERT_TRUE(platform::testing::PollUntil(
      [&] { return ReadAll(log).find("ADOQuery Timeout set") != std::string::npos; },
      std::chrono::seconds(30)));
}

// A client that asks for a long call and hangs up while it runs: the call's
// statement is cancelled, its worker comes back, no thread is left beyond
// the pools, and the log names the call. The HTTP server's pool may keep a
// worker it started meanwhile.
TEST_F(ServiceTest, ACallWhoseClientHasGoneStops) {
  if (common::VarnelLog().uses_dispatcher()) GTEST_SKIP() << "this test reads the text log";
  auto p = Proxy();
  platform::Env::Default().compute();
  ASSERT_EQ(p->CheckConnection(), 1);
  // The statements' time-out watch is started once, with the first statement.
  ASSERT_EQ(p->GetIntegerFromSQL("Main", "SELECT 1"), 1);
  const auto others = [&] { return ThreadCount() - module_->ROServer().worker_threads(); };
  const size_t threads = others();
  const std::string log = common::VarnelLog().error_log_file();
  {
    {
      http::testing::RawClient client(module_->ROServer().port());
      ASSERT_NO_FATAL_FAILURE(StartLongCall(client, log));
    }  // hangs up
    ASSERT_TRUE(platform::testing::PollUntil(
        [&] { return ReadAll(log).find("Call abandoned") != std::string::npos; },
        std::chrono::seconds(30)))
        << ReadAll(log);
    const std::string text = ReadAll(log);
    EXPECT_NE(text.find("OrvaDataservice.GetDataAndSchema from 127.0.0.1:"), std::string::npos)
        << text;
    EXPECT_NE(text.find("interrupted"), std::string::npos) << text;  // the statement's end
    EXPECT_TRUE(
        platform::testing::PollUntil([&] { return others() <= threads; }, std::chrono::seconds(10)))
        << others() << " threads beside the HTTP workers, " << threads << " before";
    EXPECT_EQ(p->CheckConnection(), 1);
  }
}

// The stream's encoding of a text by the 8-bit string rule when it is not
// ASCII: tag 20, the byte count, the UTF-8 bytes.
std::string Utf8StringValue(const std::string& utf8) {
  const auto n = static_cast<uint32_t>(utf8.size());
  return std::string("\x14", 1) + static_cast<char>(n & 0xFF) + static_cast<char>(n >> 8 & 0xFF) +
         static_cast<char>(n >> 16 & 0xFF) + static_cast<char>(n >> 24) + utf8;
}

size_t Occurrences(std::string_view haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string_view::npos;
       at = haystack.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

// Texts beyond the ANSI code page, put in by each database's own SQL escapes
// (never through our parameters), reach the client whole in the stream, with
// their declared types; copies between data names keep them; where a value
// must become ANSI here, the call says so once, naming the column.
TEST_F(ServiceTest, TextsBeyondTheCodePageReachTheClientWhole) {
  if (common::VarnelLog().uses_dispatcher()) GTEST_SKIP() << "this test reads the text log";
  using data::testing::Backend;
  const std::string beyond = "\xc3\xa9 \xe2\x82\xac \xc5\x81 \xf0\x9f\x98\x80";  // é € Ł 😀
  const std::string held = "caf\xc3\xa9 \xe2\x82\xac";                           // café €
  const std::string changed = "Values changed to fit the ANSI code page: ";
  auto p = Proxy();
  for (Backend b : data::testing::AllBackends()) {
    SCOPED_TRACE(data::testing::BackendName(b));
    data::testing::TestDatabase db(b);
    if (db.ConnectionString().empty()) continue;
    std::string text = DefaultSettings();
    text.replace(text.find("Count=3"), 7, "Count=4\r\n4=Db");
    ScopedSettings settings(text + "[Db]\r\nConnectionString=" + db.ConnectionString() + "\r\n");
    const bool sqlite = b == Backend::kSqliteNative || b == Backend::kSqliteOdbc;
    if (b == Backend::kFirebird) {
      // A WIN1252 database: the copy narrows, and says so.
      p->ExecuteSQL("Db", "CREATE TABLE U (K INTEGER, S VARCHAR(40))");
      p->ExecuteSQL("Main", "CREATE TABLE U (K INTEGER, S VARCHAR(40))");
      p->ExecuteSQL("Main", "INSERT INTO U VALUES (1, char(233, 32, 8364, 32, 321, 32, 128512))");
      rpc::TDAStringArray names({"K", "S"});
      EXPECT_EQ(LinesLoggedBy([&] {
                  p->PumpData("Main", "Db", "SELECT K, S FROM U", "U", &names, &names, 0);
                }),
                std::vector<std::string>({"ADOQuery Timeout set", changed + "1 (column S: 1)"}));
      EXPECT_EQ(p->GetValueFromSQL("Db", "SELECT S FROM U").AsString(), "\xe9 \x80 ? ?");
      continue;
    }
    if (!sqlite) {
      // A numeric that is no number fails naming the column and the value.
      const std::string error =
          ErrorOf([&] { p->GetDataAndSchema("Db", "SELECT 'NaN'::numeric AS n", -1); });
      EXPECT_NE(error.find("Column n holds a value that its type "), std::string::npos) << error;
      EXPECT_NE(error.find("cannot hold exactly: 'NaN'"), std::string::npos) << error;
    }
    // Texts of every declared form: SQLite's national types too.
    const std::vector<std::string> columns =
        sqlite ? std::vector<std::string>{"s", "m", "nv", "nt", "nc"}
               : std::vector<std::string>{"s", "m"};
    p->ExecuteSQL("Db", sqlite ? "CREATE TABLE u (k INTEGER, s VARCHAR(40), m TEXT, "
                                 "nv NVARCHAR(40), nt NTEXT, nc NCHAR(20))"
                               : "CREATE TABLE u (k INTEGER, s VARCHAR(40), m TEXT)");
    const std::string beyond_sql =
        sqlite ? "char(233, 32, 8364, 32, 321, 32, 128512)" : "U&'\\00E9 \\20AC \\0141 \\+01F600'";
    const std::string held_sql =
        sqlite ? "char(99, 97, 102, 233, 32, 8364)" : "U&'caf\\00E9 \\20AC'";
    for (const auto& [k, text] : {std::pair{"1", beyond_sql}, {"2", held_sql}, {"3", "'plain'"}}) {
      std::string values = std::string(k);
      for (size_t i = 0; i < columns.size(); ++i) values += ", " + text;
      p->ExecuteSQL("Db", "INSERT INTO u VALUES (" + values + ")");
    }
    std::string list;
    for (const std::string& c : columns) list += ", " + c;
    const std::string select = "SELECT k" + list + " FROM u ORDER BY k";
    rpc::BinaryPtr stream = p->GetDataAndSchema("Db", select, -1);
    EXPECT_EQ(Occurrences(stream->View(), Utf8StringValue(beyond)), columns.size());
    EXPECT_EQ(Occurrences(stream->View(), Utf8StringValue(held)), columns.size());
    EXPECT_EQ(Occurrences(stream->View(), std::string("\x06\x05plain")), columns.size());
    auto ds = ReadDatasetStream(stream->View());
    ASSERT_EQ(ds->Fields().size(), columns.size() + 1);
    for (size_t i = 1; i < ds->Fields().size(); ++i) {
      EXPECT_TRUE(ds->Fields()[i].DataType == wire::dastream::datString ||
                  ds->Fields()[i].DataType == wire::dastream::datMemo)
          << ds->Fields()[i].Name;
    }

    // An 8-bit result: narrowed, logged once with its column.
    Variant value;
    std::vector<std::string> lines = {changed + "1 (column s: 1)"};
    if (b != Backend::kSqliteNative) lines.insert(lines.begin(), "ADOQuery Timeout set");
    EXPECT_EQ(
        LinesLoggedBy([&] { value = p->GetValueFromSQL("Db", "SELECT s FROM u WHERE k = 1"); }),
        lines);
    EXPECT_EQ(value.AsString(), "\xe9 \x80 ? ?");
    EXPECT_EQ(p->GetValueFromSQL("Db", "SELECT s FROM u WHERE k = 2").AsString(), "caf\xe9 \x80");

    // Both copies bind the texts whole.
    const std::string create = "CREATE TABLE %t (k INTEGER" + [&] {
      std::string cols;
      for (const std::string& c : columns) cols += ", " + c + " TEXT";
      return cols;
    }() + ")";
    for (const char* table : {"pumped", "inserted"}) {
      std::string sql = create;
      sql.replace(sql.find("%t"), 2, table);
      p->ExecuteSQL("Db", sql);
    }
    EXPECT_EQ(p->PumpData("Db", "Db", select, "pumped", nullptr, nullptr, 0), 3);
    EXPECT_EQ(p->ExecuteSQLEx("Db", select, nullptr, "INSERT INTO inserted (k" + list + ")"), 3);
    for (const char* table : {"pumped", "inserted"}) {
      SCOPED_TRACE(table);
      rpc::BinaryPtr copy = p->GetDataAndSchema(
          "Db", "SELECT k" + list + " FROM " + std::string(table) + " ORDER BY k", -1);
      EXPECT_EQ(Occurrences(copy->View(), Utf8StringValue(beyond)), columns.size());
      EXPECT_EQ(Occurrences(copy->View(), Utf8StringValue(held)), columns.size());
    }
  }
}

// SQLite keeps a value of any storage class in any column: one its field
// cannot hold exactly fails naming the column and the value, over both
// SQLite connections; a NUMERIC without precision keeps its digits.
TEST_F(ServiceTest, SqliteValuesOfAnotherStorageClassAreTakenExactlyOrRefused) {
  auto p = Proxy();
  p->ExecuteSQL("Main", "CREATE TABLE N (ID INTEGER, I INTEGER, R REAL, N NUMERIC, B BIGINT)");
  p->ExecuteSQL("Main", "INSERT INTO N VALUES (1, 5, 1.5, 3.14159, 7)");
  p->ExecuteSQL("Main", "INSERT INTO N VALUES (2, 2.75, 'abc', 2, x'00')");
  const struct {
    const char* sql;
    const char* error;  // empty: the first row's value below
    double value;
  } cases[] = {
      {"SELECT I FROM N WHERE ID = 1", "", 5},
      {"SELECT R FROM N WHERE ID = 1", "", 1.5},
      {"SELECT N FROM N WHERE ID = 1", "", 3.14159},
      {"SELECT I FROM N ORDER BY ID",
       "Column I holds a value that its type ftLargeint cannot hold exactly: 2.75", 0},
      {"SELECT R FROM N ORDER BY ID",
       "Column R holds a value that its type ftFloat cannot hold exactly: 'abc'", 0},
      {"SELECT CASE WHEN ID = 1 THEN 1 ELSE 2.75 END AS E FROM N ORDER BY ID",
       "Column E holds a value that its type ftLargeint cannot hold exactly: 2.75", 0},
      {"SELECT B FROM N WHERE ID = 2",
       "Column B holds a value that its type ftLargeint cannot hold exactly: ", 0},
  };
  for (const char* name : {"Main", "Lite"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(name) + ": " + c.sql);
      if (*c.error != '\0') {
        const std::string error = ErrorOf([&] { p->GetDataAndSchema(name, c.sql, -1); });
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        continue;
      }
      auto ds = ReadDatasetStream(p->GetDataAndSchema(name, c.sql, -1)->View());
      ASSERT_EQ(ds->Rows().size(), 1u);
      EXPECT_EQ(ds->Rows()[0][0].AsDouble(), c.value);
    }
    EXPECT_EQ(ErrorOf([&] { p->GetIntegerFromSQL(name, "SELECT 'abc' AS W"); }),
              ServerError("Column W holds 'abc', which is no integer"));
  }
}

// A client that ends its sending side while its long call runs, and still
// reads: the call is cancelled, and the reply says so in the service's
// words, not the database driver's.
TEST_F(ServiceTest, AClientThatHalfClosesReadsTheCancellation) {
  if (common::VarnelLog().uses_dispatcher()) GTEST_SKIP() << "this test reads the text log";
  http::testing::RawClient client(module_->ROServer().port());
  ASSERT_NO_FATAL_FAILURE(StartLongCall(client, common::VarnelLog().error_log_file()));
  ASSERT_TRUE(client.EndSending());
  std::string reply;
  client.Read(reply, std::chrono::seconds(60));
  ASSERT_EQ(reply.rfind("HTTP/1.1 500 ", 0), 0u) << reply.substr(0, 200);
  const size_t body = reply.find("\r\n\r\n");
  ASSERT_NE(body, std::string::npos);
  wire::MemoryStream in(reply.substr(body + 4)), plain;
  TestEnvelope().Decrypt(in, plain);
  plain.Rewind();
  wire::TROBinMessage m;
  EXPECT_EQ(ErrorOf([&] { m.ReadFromStream(plain); }),
            ServerError("The client closed the connection before the reply: the call was "
                        "abandoned"));
  auto p = Proxy();
  EXPECT_EQ(p->CheckConnection(), 1);
}

}  // namespace
}  // namespace orva::dataservice
