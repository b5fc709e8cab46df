// The text-pointer operations (SaveLargeBlobFieldStart, SaveLargeBlobFieldAddChunk,
// ReadLargeTextField, GetBlobLength) against a recording ADO connection that
// answers as SQL Server does: one table of keyed text values, text pointers,
// WRITETEXT, UPDATETEXT and READTEXT with SQL Server's offset checks, and
// transactions that roll back. The statements it receives are the assertion.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/connection_string.h"
#include "data/data_error.h"
#include "data/fake_connection_for_tests.h"
#include "data/field.h"
#include "dataservice/OrvaDataservice_Impl.h"
#include "dataservice/fServerDataModule.h"
#include "dataservice/service_for_tests.h"
#include "platform/os/temp_dir_for_tests.h"

namespace orva::dataservice {
namespace {

using data::EDatabaseError;
using data::Params;
using data::ParsedSql;
using data::testing::FakeCursor;
using data::testing::FakeTable;

// Both the settings written for the suite and every fake connection use this string, so the module
// opens its one "Sql" database through SqlServerConnection.
constexpr char kConnectionString[] = "ADO?AuxDriver=SQLOLEDB.1;Server=S;Database=Sales;";

// Two lowercase hex digits per byte, high nibble first, so byte 0xA3 gives "a3"; expected log
// lines compare pointer parameters through it.
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// A text whose every position is told apart from its neighbours.
std::string Pattern(size_t n, char first = 'a') {
  std::string s(n, ' ');
  // Each character is first + (7i + i/26) mod 26. With 'a': i=0 gives 'a', 1 gives 'h', 2 gives
  // 'o', 4 gives 'c' (28 mod 26), and i=26 gives 'b', so a misplaced or repeated piece changes the
  // text.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(first + (i * 7 + i / 26) % 26);
  return s;
}

// The table DOCS (NAME key, BODY text) of one SQL Server database, and what
// reached it: "BEGIN", "COMMIT", "ROLLBACK", and each statement as its SQL
// followed by its parameters in placeholder order.
class SqlServerForTests {
 public:
  // Keys map to BODY; a present key with nullopt is a row whose BODY is NULL, which TEXTPTR and
  // DATALENGTH treat differently from a missing row.
  std::map<std::string, std::optional<std::string>> rows;  // nullopt: BODY is NULL
  std::vector<std::string> log;
  // statements_ is incremented before the comparison, so the first statement counts as 1 and the
  // default 0 never fails anything.
  int fail_at = 0;  // the n-th statement (from 1) fails

  // The text pointer of a row: 16 bytes, high ones among them.
  static std::string PointerOf(const std::string& key) {
    std::string p(16, '\0');
    for (size_t i = 0; i < 16; ++i) {
      // Byte i is (17i + key length) & 0xFF; for "k1" that is 2, 19, 36, … with byte 8 at 138. The
      // pointer depends only on the key's length, so "other key" (9 characters) gets a different
      // pointer from "k1".
      p[i] = static_cast<char>((i * 17 + key.size()) & 0xFF);
    }
    return p;
  }

  void Begin() {
    // One snapshot of all rows; Rollback copies it back, so everything done since the last Begin,
    // inserted rows included, is undone.
    saved_ = rows;
    log.push_back("BEGIN");
  }
  void Commit() { log.push_back("COMMIT"); }
  void Rollback() {
    rows = saved_;
    log.push_back("ROLLBACK");
  }

  // Runs one statement; returns its rows (empty for none) and sets *affected.
  FakeTable Run(const ParsedSql& sql, Params& params, int64_t* affected) {
    std::string line = sql.sql;
    // The line is logged before the failure check and before any matching, so a failing or
    // unrecognised statement still appears in the log and a test can see where it stopped.
    for (const std::string& name : sql.names) line += " " + Render(*params.FindParam(name));
    log.push_back(line);
    if (++statements_ == fail_at) throw EDatabaseError("injected failure");
    *affected = -1;
    const std::string& s = sql.sql;
    auto param = [&](const char* name) -> const Variant& {
      return params.FindParam(name)->Value();
    };
    // Statements are recognised by exact prefix (rfind at 0) or exact text; the row key comes from
    // the quoted literal in the SQL, not from a parameter.
    if (s.rfind("select count(*) from DOCS where NAME = ", 0) == 0) {
      return {{{"", ftInteger}}, {{Variant(static_cast<int>(rows.count(KeyLiteral(s))))}}};
    }
    if (s.rfind("insert into DOCS(NAME,BODY) VALUES (", 0) == 0) {
      rows[KeyLiteral(s)] = param("content2").AsString();
      *affected = 1;
      return {};
    }
    if (s.rfind("update DOCS set BODY = ? where NAME = ", 0) == 0) {
      auto row = rows.find(KeyLiteral(s));
      *affected = row == rows.end() ? 0 : 1;
      if (row != rows.end()) row->second = param("content2").AsString();
      return {};
    }
    // The output parameter is Null when the row is missing or its BODY is NULL, so a pointer
    // exists only after a non-NULL value has been stored.
    if (s.rfind("SELECT ? = TEXTPTR(BODY) FROM DOCS WHERE NAME = ", 0) == 0) {
      auto row = rows.find(KeyLiteral(s));
      data::Param& out = *params.FindParam("Pointer");
      out.SetValue(row == rows.end() || !row->second ? Variant::Null()
                                                     : Variant::ByteArray(PointerOf(row->first)));
      return {};
    }
    if (s == "WRITETEXT DOCS.BODY ? ?") {
      // WRITETEXT replaces the whole text of the row the pointer finds; a pointer matching no
      // non-NULL row throws through Text.
      Text(param("StPointer")) = param("ContentChunk").AsString();
      return {};
    }
    if (s == "UPDATETEXT DOCS.BODY ? ? 0 ?") {
      std::string& text = Text(param("StPointer"));
      const int offset = param("Offset").AsInteger();
      // An offset equal to the current length is allowed and appends; with "hello", offset 5
      // appends and offset 6 throws "…actual data length of 5.".
      if (offset < 0 || static_cast<size_t>(offset) > text.size()) {
        throw EDatabaseError(
            "The offset and length specified in the UPDATETEXT statement is greater than the "
            "actual data length of " +
            std::to_string(text.size()) + ".");
      }
      // Insert with nothing deleted, as the statement's 0 delete length asks: "hello" with "XY" at
      // 2 becomes "heXYllo".
      text.insert(static_cast<size_t>(offset), param("ContentChunk").AsString());
      return {};
    }
    // Found anywhere rather than by prefix, because the statement starts with a DECLARE and a
    // TEXTPTR select; the row is looked up by the ReferenceValue key, not by a pointer.
    if (s.find("READTEXT DOCS.BODY @ptrval ? ?") != std::string::npos) {
      const std::string& text = RowText(param("ReferenceValue").AsString());
      const size_t start = param("Start").AsInteger(), length = param("Length").AsInteger();
      // With "hello", start 2 and length 4 reach 6 > 5 and throw; start 5 with length 0 is allowed
      // and gives an empty piece.
      if (start + length > text.size()) {
        throw EDatabaseError(
            "The offset and length specified in the READTEXT statement is greater than the "
            "actual data length of " +
            std::to_string(text.size()) + ".");
      }
      return {{{"", ftMemo}}, {{Variant(text.substr(start, length))}}};
    }
    // The double spaces and trailing space are part of the expected SQL text, so a change in
    // spacing falls through to the syntax error below.
    if (s.rfind("SELECT DATALENGTH(BODY) FROM  DOCS  WHERE NAME = ? ", 0) == 0) {
      auto row = rows.find(param("ReferenceValue").AsString());
      // A missing row yields a column and no rows, a NULL BODY one Null value; GetBlobLength is
      // expected to give 0 for both.
      if (row == rows.end()) return {{{"", ftInteger}}, {}};
      return {{{"", ftInteger}},
              {{row->second ? Variant(static_cast<int>(row->second->size())) : Variant::Null()}}};
    }
    throw EDatabaseError("Incorrect syntax near '" + s + "'.");
  }

 private:
  // The one literal of a statement: its key (no apostrophes in the keys of these tests).
  static std::string KeyLiteral(const std::string& sql) {
    const size_t open = sql.find('\'');
    // Takes the text between the first two apostrophes, so "… where NAME = 'k1'" gives k1.
    return sql.substr(open + 1, sql.find('\'', open + 1) - open - 1);
  }
  std::string& RowText(const std::string& key) {
    auto row = rows.find(key);
    if (row == rows.end() || !row->second) throw EDatabaseError("Invalid text pointer value.");
    return *row->second;
  }
  std::string& Text(const Variant& pointer) {
    const std::string bytes = data::ValueBytes(pointer);
    // Scans rows in key order and skips NULL bodies, so the first row whose computed pointer
    // matches the bytes wins.
    for (auto& [key, text] : rows) {
      if (text && PointerOf(key) == bytes) return *text;
    }
    throw EDatabaseError("Invalid text pointer value.");
  }
  static std::string Render(const data::Param& p) {
    std::string out = p.Name() + "=";
    // Output parameters show type and size but no value, since their value is set only by the
    // statement.
    if (p.Direction() == data::ParamType::kOutput)
      return out + "out " + FieldTypeName(p.DataType()) + "(" + std::to_string(p.Size()) + ")";
    switch (p.DataType()) {
      case ftBytes:
      case ftVarBytes:
        return out + "bytes(" + std::to_string(p.Size()) + "):" + Hex(data::ValueBytes(p.Value()));
      case ftMemo:
        // Memo parameters log only their size, so 8000-character chunks are checked by length in
        // the log and by content in rows.
        return out + "memo(" + std::to_string(p.Size()) + ")";
      default:
        return out + (p.Value().IsEmptyOrNull() ? std::string("NULL") : p.Value().AsString());
    }
  }

  std::map<std::string, std::optional<std::string>> saved_;
  int statements_ = 0;
};

class SqlServerStatement : public data::Statement {
 public:
  SqlServerStatement(SqlServerForTests& server, ParsedSql sql)
      : server_(server), sql_(std::move(sql)) {}
  int64_t Execute(Params& params, int) override {
    int64_t affected = -1;
    // Execute discards any rows Run returns and passes on its affected count; Open wraps the same
    // rows in a FakeCursor.
    server_.Run(sql_, params, &affected);
    return affected;
  }
  std::unique_ptr<data::Cursor> Open(Params& params, int) override {
    int64_t affected = -1;
    return std::make_unique<FakeCursor>(server_.Run(sql_, params, &affected));
  }

 private:
  SqlServerForTests& server_;
  ParsedSql sql_;
};

class SqlServerConnection : public data::Connection {
 public:
  explicit SqlServerConnection(SqlServerForTests& server)
      : Connection(kConnectionString, data::ParseConnectionString(kConnectionString)),
        server_(server) {}
  void Close() override {}
  void DriverBegin() override {
    // in_tx_ is what InTransaction reports to the base Connection; Begin, Commit and Rollback are
    // passed on to the shared server so they appear in its log.
    in_tx_ = true;
    server_.Begin();
  }
  void DriverCommit() override {
    in_tx_ = false;
    server_.Commit();
  }
  void DriverRollback() override {
    in_tx_ = false;
    server_.Rollback();
  }
  bool InTransaction() const override { return in_tx_; }
  std::vector<std::string> GetTableNames() override { return {"DOCS"}; }
  std::vector<std::string> GetViewNames() override { return {}; }
  std::vector<std::string> GetStoredProcNames() override { return {}; }
  std::vector<data::FieldDef> GetTableFields(std::string_view) override { return {}; }
  std::unique_ptr<data::Statement> Prepare(const ParsedSql& sql) override {
    return std::make_unique<SqlServerStatement>(server_, sql);
  }

 private:
  SqlServerForTests& server_;
  bool in_tx_ = false;
};

class TextPointerTest : public ::testing::Test {
 protected:
  // The module and its one database settings are made once for the whole suite; every connection
  // it opens uses the same SqlServerForTests object.
  static void SetUpTestSuite() {
    dir_ = new platform::testing::TempDirForTests();
    dataservice::testing::UseOneDatabaseSettings(dir_->path(), "Sql", kConnectionString);
    server_ = new SqlServerForTests();
    TServerDataModule::Options opts;
    opts.port = 0;
    opts.bind_address = "127.0.0.1";
    opts.opener = [](const data::ConnectionDefinition&) {
      // The connection keeps a reference to *server_, which is why SetUp assigns into that object
      // instead of replacing the pointer.
      return std::make_unique<SqlServerConnection>(*server_);
    };
    module_ = new TServerDataModule(platform::Env::Default(), opts);
  }
  static void TearDownTestSuite() {
    // Torn down in reverse order of creation: the module before the server its connections refer
    // to, then the directory holding the settings.
    delete module_;
    delete server_;
    delete dir_;
    unsetenv("ORVA_WINDIR");
  }
  // Clears rows, log, fail_at, the snapshot and the statement count; the loops call it directly so
  // each case starts from an empty log.
  void SetUp() override { *server_ = SqlServerForTests(); }

  SqlServerForTests& server() { return *server_; }
  TOrvaDataservice& service() { return service_; }

  static rpc::BlobPointerArray PointerArray(const std::string& key) {
    rpc::BlobPointerArray a;
    for (unsigned char b : SqlServerForTests::PointerOf(key)) a.items.push_back(b);
    return a;
  }
  // The log line one UPDATETEXT piece must produce, always with the pointer of "k1".
  static std::string UpdateText(size_t offset, size_t length) {
    return "UPDATETEXT DOCS.BODY ? ? 0 ? StPointer=bytes(16):" +
           Hex(SqlServerForTests::PointerOf("k1")) + " Offset=" + std::to_string(offset) +
           " ContentChunk=memo(" + std::to_string(length) + ")";
  }
  static std::string ReadText(size_t start, size_t length) {
    // The trailing space of the SQL and the space before the first parameter give the double space
    // before ReferenceValue.
    return "DECLARE @ptrval varbinary(16); SELECT @ptrval = TEXTPTR(BODY) FROM  DOCS  WHERE "
           "NAME = ? READTEXT DOCS.BODY @ptrval ? ?  ReferenceValue=k1 Start=" +
           std::to_string(start) + " Length=" + std::to_string(length);
  }

  static platform::testing::TempDirForTests* dir_;
  static SqlServerForTests* server_;
  static TServerDataModule* module_;
  // Built per test from the module that SetUpTestSuite made, which runs before any fixture is
  // constructed.
  TOrvaDataservice service_{*module_};
};

platform::testing::TempDirForTests* TextPointerTest::dir_ = nullptr;
SqlServerForTests* TextPointerTest::server_ = nullptr;
TServerDataModule* TextPointerTest::module_ = nullptr;

TEST_F(TextPointerTest, AddChunkInsertsPiecesOf8000CharactersAtTheirOffsets) {
  const struct {
    size_t length;
    size_t offset;
  } cases[] = {{0, 5}, {1, 5}, {7999, 5}, {8000, 5}, {8001, 5}, {16000, 5}, {20000, 5}, {8001, 0}};
  for (const auto& c : cases) {
    SetUp();
    server().rows["k1"] = "hello";
    const std::string chunk = Pattern(c.length);
    const rpc::BlobPointerArray pointer = PointerArray("k1");
    EXPECT_EQ(service().SaveLargeBlobFieldAddChunk("Sql", "DOCS", "BODY", chunk,
                                                   static_cast<int32_t>(c.offset), &pointer, 0),
              1);
    std::vector<std::string> want{"BEGIN"};
    for (size_t done = 0; done < c.length; done += 8000) {
      // 20000 at 5 gives pieces of 8000, 8000 and 4000 at offsets 5, 8005 and 16005, each placed
      // right after the piece before it.
      want.push_back(UpdateText(c.offset + done, std::min<size_t>(8000, c.length - done)));
    }
    want.push_back("COMMIT");
    EXPECT_EQ(server().log, want) << c.length << " at " << c.offset;
    std::string text = "hello";
    text.insert(c.offset, chunk);
    EXPECT_EQ(server().rows["k1"], text) << c.length << " at " << c.offset;
  }
}

TEST_F(TextPointerTest, ReadLargeTextFieldReadsPiecesOf4000Bytes) {
  const std::string text = Pattern(12000, 'A');
  const struct {
    size_t start;
    size_t length;
  } cases[] = {{0, 0}, {0, 1}, {0, 3999}, {0, 4000}, {0, 4001}, {0, 9000}, {100, 8000}, {11999, 1}};
  for (const auto& c : cases) {
    SetUp();
    server().rows["k1"] = text;
    rpc::BinaryPtr got =
        service().ReadLargeTextField("Sql", "DOCS", "BODY", "NAME", Variant("k1"),
                                     static_cast<int32_t>(c.start), static_cast<int32_t>(c.length));
    // Reads send no BEGIN or COMMIT; a zero length sends no statement at all and must still return
    // a non-null, empty result.
    std::vector<std::string> want;  // no transaction
    for (size_t done = 0; done < c.length; done += 4000) {
      want.push_back(ReadText(c.start + done, std::min<size_t>(4000, c.length - done)));
    }
    EXPECT_EQ(server().log, want) << c.start << "+" << c.length;
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(got->View()), text.substr(c.start, c.length))
        << c.start << "+" << c.length;
  }
}

TEST_F(TextPointerTest, GetBlobLengthGivesZeroForNullAndMissingRows) {
  const struct {
    std::optional<std::string> body;  // nullopt: no row
    bool null_body;
    int32_t length;
  } cases[] = {{Pattern(9000), false, 9000}, {std::nullopt, true, 0}, {std::nullopt, false, 0}};
  for (const auto& c : cases) {
    SetUp();
    if (c.body || c.null_body) server().rows["k1"] = c.body;
    EXPECT_EQ(service().GetBlobLength("Sql", "DOCS", "BODY", "NAME", Variant("k1")), c.length);
    EXPECT_EQ(server().log,
              std::vector<std::string>{
                  "SELECT DATALENGTH(BODY) FROM  DOCS  WHERE NAME = ?  ReferenceValue=k1"});
  }
}

TEST_F(TextPointerTest, StartWritesPlaceholderThenFirstChunkAndReturnsThePointer) {
  for (bool exists : {false, true}) {
    SetUp();
    if (exists) server().rows["k1"] = "old text";
    const std::string chunk = Pattern(9000);
    rpc::BlobPointerPtr ptr =
        service().SaveLargeBlobFieldStart("Sql", "DOCS", "NAME", "BODY", "k1", chunk, 99999);
    // Whether the row exists decides update or insert; either way BODY first gets the
    // one-character value "z" so that TEXTPTR has a non-NULL text to point to.
    const std::string upsert = exists ? "update DOCS set BODY = ? where NAME = 'k1'"
                                      : "insert into DOCS(NAME,BODY) VALUES ('k1', ?)";
    EXPECT_EQ(server().log,
              (std::vector<std::string>{
                  "BEGIN", "select count(*) from DOCS where NAME = 'k1'", upsert + " content2=z",
                  "SELECT ? = TEXTPTR(BODY) FROM DOCS WHERE NAME = 'k1' "
                  "Pointer=out ftVarBytes(16)",
                  "WRITETEXT DOCS.BODY ? ? StPointer=bytes(16):" +
                      Hex(SqlServerForTests::PointerOf("k1")) + " ContentChunk=memo(9000)",
                  "COMMIT"}))
        << exists;
    ASSERT_TRUE(ptr);
    EXPECT_EQ(ptr->items, PointerArray("k1").items);
    EXPECT_EQ(server().rows["k1"], chunk);
    // The pointer carries the rest: the whole text reads back.
    const std::string rest = Pattern(5000, 'M');
    // The returned pointer is used directly, appending at 9000; GetBlobLength then gives 14000,
    // read back in four pieces.
    EXPECT_EQ(service().SaveLargeBlobFieldAddChunk("Sql", "DOCS", "BODY", rest, 9000, ptr.get(), 0),
              1);
    rpc::BinaryPtr all = service().ReadLargeTextField(
        "Sql", "DOCS", "BODY", "NAME", Variant("k1"), 0,
        service().GetBlobLength("Sql", "DOCS", "BODY", "NAME", Variant("k1")));
    EXPECT_EQ(std::string(all->View()), chunk + rest);
  }
}

TEST_F(TextPointerTest, FailuresRollBackAndReachTheCaller) {
  const rpc::BlobPointerArray good = PointerArray("k1");
  // A key of a different length, so its pointer matches no row and the fake answers "Invalid text
  // pointer value.".
  const rpc::BlobPointerArray wrong = PointerArray("other key");
  const struct {
    const char* what;
    bool transaction;
    int fail_at;
    std::function<void(TOrvaDataservice&)> call;
    std::string message;
    std::optional<std::string> left;  // BODY of k1 afterwards; nullopt: no row
  } cases[] = {
      {"second UPDATETEXT fails", true, 2,
       [&](TOrvaDataservice& s) {
         // 20000 characters make three UPDATETEXTs; the second fails, and rollback must undo the
         // first piece already inserted.
         s.SaveLargeBlobFieldAddChunk("Sql", "DOCS", "BODY", Pattern(20000), 5, &good, 0);
       },
       "injected failure", "hello"},
      {"offset past the end", true, 0,
       [&](TOrvaDataservice& s) {
         s.SaveLargeBlobFieldAddChunk("Sql", "DOCS", "BODY", Pattern(10), 6, &good, 0);
       },
       "actual data length of 5.", "hello"},
      {"unknown pointer", true, 0,
       [&](TOrvaDataservice& s) {
         s.SaveLargeBlobFieldAddChunk("Sql", "DOCS", "BODY", "x", 0, &wrong, 0);
       },
       "Invalid text pointer value.", "hello"},
      {"WRITETEXT fails: no placeholder row stays", true, 4,
       [&](TOrvaDataservice& s) {
         // Statements are counted as select count 1, insert 2, TEXTPTR 3, WRITETEXT 4; failing the
         // fourth must roll back the inserted k2 row.
         s.SaveLargeBlobFieldStart("Sql", "DOCS", "NAME", "BODY", "k2", "x", 1);
       },
       "injected failure", "hello"},
      {"read past the end", false, 0,
       [&](TOrvaDataservice& s) {
         s.ReadLargeTextField("Sql", "DOCS", "BODY", "NAME", Variant("k1"), 2, 4);
       },
       "actual data length of 5.", "hello"},
  };
  for (const auto& c : cases) {
    SetUp();
    server().rows["k1"] = "hello";
    server().fail_at = c.fail_at;
    // Error text of whatever the call raised.
    std::string error = dataservice::testing::ErrorOf([&] { c.call(service()); });
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    if (c.transaction) {
      EXPECT_EQ(server().log.front(), "BEGIN") << c.what;
      EXPECT_EQ(server().log.back(), "ROLLBACK") << c.what;
    } else {
      EXPECT_EQ(std::count(server().log.begin(), server().log.end(), "BEGIN"), 0) << c.what;
    }
    // Exactly one row is left, so no case keeps an inserted row, and k1 must still hold "hello".
    EXPECT_EQ(server().rows.size(), 1u) << c.what;
    EXPECT_EQ(server().rows["k1"], c.left) << c.what;
  }
}

}  // namespace
}  // namespace orva::dataservice
