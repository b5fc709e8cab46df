// Datasets, commands, parameters and transactions against every real backend.
#include "data/dataset.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "data/backends_for_tests.h"
#include "data/command.h"
#include "data/connection.h"
#include "data/data_error.h"
#include "data/transaction_guard.h"
#include "platform/text/ansi.h"
#include "platform/vocabulary/datetime.h"
#include "platform/vocabulary/error_of_for_tests.h"

namespace orva::data {
namespace {

using testing::Backend;
using testing::TestDatabase;

// Column types spelled as each database wants them.
struct Dialect {
  std::string dbl, blob, memo, one_row;  // one_row: a FROM clause giving one row
  // Exact decimals of 19 digits, 6 and 4 of them places (SQLite's numeric
  // columns keep REAL numbers; its texts keep every digit).
  std::string decimal6, decimal4;
};

Dialect DialectOf(Backend b) {
  switch (b) {
    case Backend::kPostgresOdbc:
    case Backend::kPostgresAnsiOdbc:
      return {"DOUBLE PRECISION", "BYTEA", "TEXT", "", "NUMERIC(20,6)", "NUMERIC(19,4)"};
    case Backend::kFirebird:
      return {"DOUBLE PRECISION",   "BLOB",          "BLOB SUB_TYPE TEXT",
              " FROM RDB$DATABASE", "NUMERIC(18,6)", "NUMERIC(18,4)"};
    default:
      return {"DOUBLE", "BLOB", "TEXT", "", "TEXT", "TEXT"};
  }
}

bool IsSqlite(Backend b) {
  return b == Backend::kSqliteOdbc || b == Backend::kSqliteNative;
}

class BackendTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    db_ = std::make_unique<TestDatabase>(GetParam());
    if (db_->ConnectionString().empty()) GTEST_SKIP() << db_->SkipReason();
    conn_ = db_->Open();
    d_ = DialectOf(GetParam());
  }
  void Exec(const std::string& sql) { Command(conn_, sql).Execute(); }
  int Count(const std::string& table) {
    Dataset ds(conn_, "SELECT COUNT(*) FROM " + table);
    ds.Open();
    return ds.Fields(0).AsInteger();
  }

  std::unique_ptr<TestDatabase> db_;
  std::shared_ptr<Connection> conn_;
  Dialect d_;
};

std::string AllBytes(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>(i % 256);
  return s;
}

TEST_P(BackendTest, ValuesRoundTripWithTheirFieldTypes) {
  Exec("CREATE TABLE t (i INTEGER NOT NULL, b BIGINT, s VARCHAR(20), d " + d_.dbl +
       ", ts TIMESTAMP, dt DATE, bl " + d_.blob + ", n NUMERIC(10,2), m " + d_.memo + ")");
  const std::string ansi = "caf\xe9 \x80 \xff";  // e-acute, euro sign, y-diaeresis
  const std::string blob = AllBytes(300);
  const std::string memo(10000, 'm');
  const double stamp = 40000.5 + 0.789 / 86400;  // 2009-07-06 12:00:00.789
  Command ins(conn_, "INSERT INTO t VALUES (:i, :b, :s, :d, :ts, :dt, :bl, :n, :m)");
  Params& p = ins.params();
  p.ParamByName("i").SetValue(5);
  p.ParamByName("b").SetValue(int64_t{1} << 40);
  p.ParamByName("s").SetValue(ansi);
  p.ParamByName("d").SetValue(1.5);
  p.ParamByName("ts").SetValue(Variant::Date(stamp));
  p.ParamByName("dt").SetDataType(ftDate);
  p.ParamByName("dt").SetValue(Variant::Date(40000));
  p.ParamByName("bl").SetValue(Variant::ByteArray(blob));
  p.ParamByName("n").SetValue(12.25);
  p.ParamByName("m").SetValue(memo);
  EXPECT_EQ(ins.Execute(), 1);
  // A row of nulls besides the key.
  for (int i = 1; i < p.Count(); ++i) p[i].Clear();
  p.ParamByName("i").SetValue(6);
  ins.Execute();

  Dataset ds(conn_, "SELECT i, b, s, d, ts, dt, bl, n, m FROM t ORDER BY i");
  ds.Open();
  ASSERT_EQ(ds.FieldCount(), 9);
  EXPECT_EQ(ds.FieldByName("i").AsLargeInt(), 5);
  EXPECT_EQ(ds.FieldByName("b").Value(), Variant(int64_t{1} << 40));
  EXPECT_EQ(ds.FieldByName("s").Value(), Variant(ansi));
  EXPECT_EQ(ds.FieldByName("d").AsFloat(), 1.5);
  EXPECT_NEAR(ds.FieldByName("ts").AsDateTime(), stamp, 0.5 / 86400000);
  EXPECT_EQ(ds.FieldByName("dt").AsDateTime(), 40000);
  EXPECT_EQ(ds.FieldByName("bl").AsString(), blob);
  EXPECT_DOUBLE_EQ(ds.FieldByName("n").AsFloat(), 12.25);
  EXPECT_EQ(ds.FieldByName("m").AsString(), memo);

  // The types as the driver describes them.
  const Backend b = GetParam();
  const bool sqlite = b == Backend::kSqliteNative || b == Backend::kSqliteOdbc;
  struct Expect {
    const char* name;
    TFieldType type;
    int32_t size;
  };
  const Expect expected[] = {
      {"i", sqlite ? ftLargeint : ftInteger, 0},  // SQLite integers are 64-bit
      {"b", ftLargeint, 0},
      {"s", ftString, 20},
      {"d", ftFloat, 0},
      {"ts", ftDateTime, 0},
      {"dt", ftDate, 0},
      {"bl", b == Backend::kSqliteOdbc ? ftBytes : ftBlob, b == Backend::kSqliteOdbc ? 255 : 0},
      {"n", b == Backend::kSqliteOdbc ? ftFloat : ftBCD, b == Backend::kSqliteOdbc ? 0 : 2},
      {"m", b == Backend::kSqliteNative ? ftString : ftMemo, 0},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.name);
    const Field& f = ds.FieldByName(e.name);
    EXPECT_EQ(FieldTypeName(f.DataType()), FieldTypeName(e.type));
    EXPECT_EQ(f.Size(), e.size);
  }
  if (b != Backend::kSqliteOdbc) {
    EXPECT_TRUE(ds.FieldByName("i").Required());
  }
  EXPECT_FALSE(ds.FieldByName("s").Required());

  ds.Next();
  ASSERT_FALSE(ds.Eof());
  for (int i = 1; i < ds.FieldCount(); ++i) {
    EXPECT_TRUE(ds.Fields(i).IsNull()) << ds.Fields(i).FieldName();
  }
  ds.Next();
  EXPECT_TRUE(ds.Eof());
  EXPECT_TRUE(ds.FieldByName("i").IsNull());
}

// Times keep their milliseconds, written as parameters and read back (also
// from a literal); they are rounded to the millisecond, and one that rounds
// up to midnight is written as midnight, never as a time past the end of the day.
TEST_P(BackendTest, TimesRoundToTheMillisecond) {
  Exec("CREATE TABLE tm (k INTEGER, t TIME)");
  const double ms = 1.0 / 86400000;
  struct Case {
    double in, out;
  };
  const double with_ms = EncodeTime(10, 11, 12, 345);
  const Case cases[] = {{0.5 + 0.4 * ms, 0.5}, {1 - 0.4 * ms, 0}, {with_ms, with_ms}};
  Command ins(conn_, "INSERT INTO tm VALUES (:k, :t)");
  for (size_t i = 0; i < std::size(cases); ++i) {
    ins.params().ParamByName("k").SetValue(static_cast<int>(i));
    ins.params().ParamByName("t").SetDataType(ftTime);
    ins.params().ParamByName("t").SetValue(Variant::Date(cases[i].in));
    ins.Execute();
  }
  Exec("INSERT INTO tm VALUES (9, '10:11:12.345')");
  Dataset ds(conn_, "SELECT k, t FROM tm ORDER BY k");
  ds.Open();
  for (const Case& c : cases) {
    ASSERT_FALSE(ds.Eof());
    EXPECT_NEAR(ds.FieldByName("t").AsDateTime(), c.out, 0.1 * ms) << c.in;
    ds.Next();
  }
  ASSERT_FALSE(ds.Eof());
  EXPECT_EQ(::orva::FormatDateTime("hh:nn:ss.zzz", ds.FieldByName("t").AsDateTime()),
            "10:11:12.345");
}

// Decimals keep every digit, as parameters of each decimal type, from
// currencies and decimal texts, to the ends of the currency's range, and as
// literals read back.
TEST_P(BackendTest, DecimalsKeepEveryDigit) {
  Exec("CREATE TABLE decs (k INTEGER, n " + d_.decimal6 + ", c " + d_.decimal4 + ")");
  struct Case {
    TFieldType type;
    Variant value;
    std::string column, stored;
  };
  const Case cases[] = {
      {ftFMTBcd, Variant("1234567890123.123456"), "n", "1234567890123.123456"},
      {ftFMTBcd, Variant("-0.000001"), "n", "-0.000001"},
      {ftBCD, Variant::Currency(1234567890123451234), "c", "123456789012345.1234"},
      {ftBCD, Variant("123456789012345.1234"), "c", "123456789012345.1234"},
      {ftCurrency, Variant("922337203685477.5807"), "c", "922337203685477.5807"},
      {ftCurrency, Variant::Currency(INT64_MIN), "c", "-922337203685477.5808"},
  };
  int k = 0;
  for (const Case& c : cases) {
    Command ins(conn_, "INSERT INTO decs (k, " + c.column + ") VALUES (:k, :v)");
    ins.params().ParamByName("k").SetValue(++k);
    ins.params().ParamByName("v").SetDataType(c.type);
    ins.params().ParamByName("v").SetValue(c.value);
    ins.Execute();
  }
  Exec("INSERT INTO decs (k, n, c) VALUES (99, '1234567890123.123456', '-922337203685477.5808')");
  Dataset ds(conn_, "SELECT k, n, c FROM decs ORDER BY k");
  ds.Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    ASSERT_FALSE(ds.Eof());
    EXPECT_EQ(ds.FieldByName(c.column).AsString(), c.stored);
    ds.Next();
  }
  ASSERT_FALSE(ds.Eof());
  EXPECT_EQ(ds.FieldByName("n").AsString(), "1234567890123.123456");
  EXPECT_EQ(ds.FieldByName("c").AsString(), "-922337203685477.5808");
}

// A text holding a NUL is stored whole where the database takes it (native
// SQLite, Firebird); the ODBC drivers end a text at a NUL, so there it fails
// naming its parameter. Bytes keep their NULs on every backend.
TEST_P(BackendTest, TextHoldingANulIsStoredWholeOrFails) {
  Exec("CREATE TABLE nul (k INTEGER, s VARCHAR(20), b " + d_.blob + ")");
  const std::string text("abc\0def", 7);
  const bool odbc = GetParam() != Backend::kSqliteNative && GetParam() != Backend::kFirebird;
  Command ins(conn_, "INSERT INTO nul (k, s, b) VALUES (1, :s, :b)");
  ins.params().ParamByName("s").SetValue(text);
  ins.params().ParamByName("b").SetValue(Variant::ByteArray(text));
  if (odbc) {
    EXPECT_EQ(platform::testing::ErrorOf([&] { ins.Execute(); }),
              "Parameter s holds a NUL character, which a text cannot hold here");
    ins.params().ParamByName("s").Clear();
  }
  ins.Execute();
  Dataset ds(conn_, "SELECT s, b FROM nul");
  ds.Open();
  ASSERT_FALSE(ds.Eof());
  EXPECT_EQ(ds.FieldByName("s").AsString(), odbc ? "" : text);
  EXPECT_EQ(ds.FieldByName("b").AsString(), text);
}

TEST_P(BackendTest, ParametersByNameAndPosition) {
  Exec("CREATE TABLE p (a INTEGER, b INTEGER, c VARCHAR(10))");
  // One parameter for a name used twice.
  Command same(conn_, "INSERT INTO p (a, b, c) VALUES (:v, :v, 'x:y')");
  ASSERT_EQ(same.params().Count(), 1);
  same.params()[0].SetValue(3);
  same.Execute();
  Command by_position(conn_, "INSERT INTO p (a, b, c) VALUES (:Param0, :Param1, :Param2)");
  ASSERT_EQ(by_position.params().Count(), 3);
  for (int row = 0; row < 2; ++row) {
    by_position.params()[0].SetValue(10 + row);
    by_position.params()[1].SetValue(20 + row);
    by_position.params()[2].SetValue("r" + std::to_string(row));
    by_position.Execute();
  }
  Dataset ds(conn_, "SELECT a, b, c FROM p WHERE a = :a OR c = :c ORDER BY a");
  ds.params().ParamByName("a").SetValue(3);
  ds.params().ParamByName("c").SetValue("r1");
  ds.Open();
  ASSERT_FALSE(ds.Eof());
  EXPECT_EQ(ds.Fields(1).AsInteger(), 3);
  EXPECT_EQ(ds.Fields(2).AsString(), "x:y");
  ds.Next();
  ASSERT_FALSE(ds.Eof());
  EXPECT_EQ(ds.Fields(0).AsInteger(), 11);
  ds.Next();
  EXPECT_TRUE(ds.Eof());
  // A parameter that was never given a value binds as null.
  Dataset none(conn_, "SELECT COUNT(*) FROM p WHERE a = :missing");
  none.Open();
  EXPECT_EQ(none.Fields(0).AsInteger(), 0);
}

TEST_P(BackendTest, RecordCountEofAndRowsAffected) {
  Exec("CREATE TABLE r (a INTEGER)");
  Command ins(conn_, "INSERT INTO r (a) VALUES (:a)");
  for (int i = 1; i <= 3; ++i) {
    ins.params()[0].SetValue(i);
    EXPECT_EQ(ins.Execute(), 1);
  }
  Dataset ds(conn_, "SELECT a FROM r ORDER BY a");
  ds.Open();
  EXPECT_EQ(ds.RecordCount(), 3);
  std::vector<int> seen;
  for (; !ds.Eof(); ds.Next()) seen.push_back(ds.Fields(0).AsInteger());
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(ds.RecordCount(), 3);
  ds.Close();
  EXPECT_FALSE(ds.Active());
  EXPECT_EQ(ds.RecordCount(), 0);

  Dataset empty(conn_, "SELECT a FROM r WHERE a > 10");
  empty.Open();
  EXPECT_TRUE(empty.Eof());
  EXPECT_EQ(empty.RecordCount(), 0);
  EXPECT_EQ(empty.FieldCount(), 1);

  EXPECT_EQ(Command(conn_, "UPDATE r SET a = a + 10 WHERE a >= 2").Execute(), 2);
  EXPECT_EQ(Command(conn_, "DELETE FROM r WHERE a = 99").Execute(), 0);
  Dataset as_command(conn_, "DELETE FROM r WHERE a = 1");
  EXPECT_EQ(as_command.ExecSQL(), 1);
}

TEST_P(BackendTest, TransactionsCommitAndRollBack) {
  Exec("CREATE TABLE x (a INTEGER)");
  EXPECT_FALSE(conn_->InTransaction());
  conn_->BeginTransaction();
  EXPECT_TRUE(conn_->InTransaction());
  Exec("INSERT INTO x (a) VALUES (1)");
  conn_->RollbackTransaction();
  EXPECT_FALSE(conn_->InTransaction());
  EXPECT_EQ(Count("x"), 0);

  conn_->BeginTransaction();
  Exec("INSERT INTO x (a) VALUES (2)");
  conn_->CommitTransaction();
  EXPECT_EQ(Count("x"), 1);
  // Other sessions see committed rows only.
  auto other = db_->Open();
  Dataset ds(other, "SELECT a FROM x");
  ds.Open();
  EXPECT_EQ(ds.RecordCount(), 1);
}

TEST_P(BackendTest, TransactionGuardCommitsOrRollsBackOnAnException) {
  Exec("CREATE TABLE x (a INTEGER)");
  {
    TransactionGuard tx(*conn_);
    Exec("INSERT INTO x (a) VALUES (1)");
    tx.Commit();
  }
  EXPECT_FALSE(conn_->InTransaction());
  EXPECT_THROW(
      {
        TransactionGuard tx(*conn_);
        Exec("INSERT INTO x (a) VALUES (2)");
        Exec("INSERT INTO nosuch_table (a) VALUES (3)");
        tx.Commit();
      },
      EDatabaseError);
  EXPECT_FALSE(conn_->InTransaction());
  EXPECT_EQ(Count("x"), 1);
}

TEST_P(BackendTest, TransactionGuardJoinsOrTakesOverAnOpenTransaction) {
  using Open = TransactionGuard::OpenTransaction;
  struct Case {
    const char* name;
    Open open;
    bool commit;      // Commit, else Rollback
    bool outer_open;  // the outer transaction is still open after the guard
    int rows_after;   // once the outer one (if still open) is rolled back
  };
  const Case cases[] = {
      {"join, commit", Open::kJoin, true, true, 0},
      {"join, rollback", Open::kJoin, false, true, 0},
      {"take over, commit", Open::kTakeOver, true, false, 2},
      {"take over, rollback", Open::kTakeOver, false, false, 0},
  };
  Exec("CREATE TABLE x (a INTEGER)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM x");
    conn_->BeginTransaction();
    Exec("INSERT INTO x (a) VALUES (1)");
    {
      TransactionGuard tx(*conn_, c.open);
      Exec("INSERT INTO x (a) VALUES (2)");
      c.commit ? tx.Commit() : tx.Rollback();
    }
    EXPECT_EQ(conn_->InTransaction(), c.outer_open);
    if (conn_->InTransaction()) conn_->RollbackTransaction();
    EXPECT_EQ(Count("x"), c.rows_after);
  }
  // Without an open transaction both begin and end their own.
  for (const Open open : {Open::kJoin, Open::kTakeOver}) {
    {
      TransactionGuard tx(*conn_, open);
      EXPECT_TRUE(conn_->InTransaction());
      Exec("INSERT INTO x (a) VALUES (3)");
    }
    EXPECT_FALSE(conn_->InTransaction());
    EXPECT_EQ(Count("x"), 0);
  }
}

// A statement that runs for far longer than any test may wait.
std::string BlockingStatement(Backend b) {
  switch (b) {
    case Backend::kPostgresOdbc:
    case Backend::kPostgresAnsiOdbc:
      return "SELECT pg_sleep(600)";
    case Backend::kFirebird:
      return "EXECUTE BLOCK AS DECLARE i BIGINT = 0; BEGIN WHILE (i < 1000000000000) DO i = i + 1; "
             "END";
    default:
      return "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < "
             "1000000000000) SELECT COUNT(*) FROM c";
  }
}

TEST_P(BackendTest, CancelEndsARunningStatementFromAnotherThread) {
  conn_->Cancel();  // nothing runs: no effect
  auto run = std::async(std::launch::async,
                        [&] { Command(conn_, BlockingStatement(GetParam())).Execute(); });
  // Cancel until the statement has started and ended; a cancel before its
  // start is lost.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  do {
    conn_->Cancel();
  } while (run.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline);
  ASSERT_EQ(run.wait_for(std::chrono::seconds(0)), std::future_status::ready)
      << "the statement still runs";
  EXPECT_THROW(run.get(), EDatabaseError);
  // The connection stays usable.
  Exec("CREATE TABLE after_cancel (a INTEGER)");
  EXPECT_EQ(Count("after_cancel"), 0);
}

TEST_P(BackendTest, ErrorsCarryTheDatabaseMessage) {
  try {
    Dataset ds(conn_, "SELECT * FROM nosuch_table");
    ds.Open();
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(platform::AsciiUpper(e.what()).find("NOSUCH_TABLE"), std::string::npos) << e.what();
  }
  EXPECT_THROW(Command(conn_, "CREATE TABLE").Execute(), EDatabaseError);
  // A statement error leaves the connection usable.
  EXPECT_TRUE(conn_->Healthy());
  Exec("CREATE TABLE ok (a INTEGER)");
  EXPECT_EQ(Count("ok"), 0);
  // Opening a statement that returns no rows is an error, not an empty result.
  Dataset no_result(conn_, "DELETE FROM ok");
  EXPECT_THROW(no_result.Open(), EDatabaseError);
}

// A call on a link the server ended fails naming the data name (the
// driver's own text names neither the link nor it), and marks the
// connection broken: a statement, one in a transaction (where the driver
// fails at its own savepoint), a catalogue list.
TEST_P(BackendTest, ALostLinkNamesTheDataName) {
  if (GetParam() != Backend::kPostgresOdbc && GetParam() != Backend::kPostgresAnsiOdbc) {
    GTEST_SKIP() << "only a server's link can be ended from another connection";
  }
  const struct {
    const char* what;
    std::function<void(const std::shared_ptr<Connection>&)> call;
  } kCases[] = {
      {"a statement",
       [](const std::shared_ptr<Connection>& c) {
         Command(c, "CREATE TABLE after_end (a INTEGER)").Execute();
       }},
      {"a statement in a transaction",
       [](const std::shared_ptr<Connection>& c) {
         c->BeginTransaction();
         Command(c, "CREATE TABLE after_end (a INTEGER)").Execute();
       }},
      {"a procedure list", [](const std::shared_ptr<Connection>& c) { c->GetStoredProcNames(); }},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.what);
    std::shared_ptr<Connection> conn = db_->Open();
    conn->SetDataName("Far");
    Dataset pid(conn, "SELECT pg_backend_pid()");
    pid.Open();
    const int backend = pid.Fields(0).AsInteger();
    pid.Close();
    Dataset ended(conn_, "SELECT pg_terminate_backend(" + std::to_string(backend) + ", 60000)");
    ended.Open();
    ASSERT_TRUE(ended.Fields(0).AsBoolean());
    try {
      k.call(conn);
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
      EXPECT_TRUE(e.connection_lost()) << e.what();
      EXPECT_NE(std::string(e.what()).find("\"Far\""), std::string::npos) << e.what();
    }
    EXPECT_FALSE(conn->Healthy());
  }
}

TEST_P(BackendTest, SchemaListsAndTableColumns) {
  Exec("CREATE TABLE t1 (id INTEGER NOT NULL, name VARCHAR(30))");
  Exec("CREATE TABLE tax (v INTEGER)");
  Exec("CREATE VIEW v1 AS SELECT id FROM t1");
  auto has = [](const std::vector<std::string>& names, const char* name) {
    for (const auto& n : names) {
      if (platform::SameText(n, name)) return true;
    }
    return false;
  };
  const auto tables = conn_->GetTableNames();
  EXPECT_TRUE(has(tables, "t1"));
  EXPECT_TRUE(has(tables, "tax"));
  EXPECT_FALSE(has(tables, "v1"));
  EXPECT_TRUE(has(conn_->GetViewNames(), "v1"));

  const auto fields = conn_->GetTableFields("t1");
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_TRUE(platform::SameText(fields[0].name, "id"));
  const bool sqlite = GetParam() == Backend::kSqliteNative || GetParam() == Backend::kSqliteOdbc;
  EXPECT_EQ(fields[0].data_type, sqlite ? ftLargeint : ftInteger);
  EXPECT_TRUE(fields[0].required);
  EXPECT_TRUE(platform::SameText(fields[1].name, "name"));
  EXPECT_EQ(fields[1].data_type, ftString);
  EXPECT_EQ(fields[1].size, 30);
  EXPECT_FALSE(fields[1].required);
  // The name is a name, not a pattern, and never part of a statement.
  EXPECT_TRUE(conn_->GetTableFields("t_x").empty());
  EXPECT_TRUE(conn_->GetTableFields("nosuch").empty());
  EXPECT_TRUE(conn_->GetTableFields("t1; DROP TABLE t1").empty());
  EXPECT_TRUE(has(conn_->GetTableNames(), "t1"));
}

TEST_P(BackendTest, CalculatedFieldsAreFilledForEveryRecord) {
  Exec("CREATE TABLE c (a INTEGER, label VARCHAR(3))");
  Exec("INSERT INTO c (a, label) VALUES (1, '')");
  Exec("INSERT INTO c (a, label) VALUES (2, '')");
  Dataset ds(conn_, "SELECT a, label FROM c ORDER BY a");
  // Rebuild the columns as persistent fields and make "label" calculated.
  ds.Open();
  std::vector<FieldDef> defs = ds.FieldDefs();
  ds.Close();
  ds.ClearFields();
  for (const FieldDef& def : defs) ds.AddField(def);
  ds.FieldByName("label").SetCalculated(true);
  int calls = 0;
  ds.SetOnCalcFields([&](Dataset& d) {
    ++calls;
    EXPECT_TRUE(d.FieldByName("label").IsNull());  // cleared before each record
    d.FieldByName("label").SetValue("n" + std::to_string(d.FieldByName("a").AsInteger() * 1000));
  });
  ds.Open();
  EXPECT_EQ(ds.FieldByName("label").AsString(), "n10");  // cut to the size of 3
  EXPECT_THROW(ds.FieldByName("a").SetValue(5), EDatabaseError);
  ds.Next();
  EXPECT_EQ(ds.FieldByName("label").AsString(), "n20");
  ds.Next();
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(ds.FieldByName("label").Calculated());
  EXPECT_EQ(ds.FieldByName("label").Size(), defs[1].size);
}

TEST_P(BackendTest, CalculationHandlerSetsADataFieldForItsRecordOnly) {
  Exec("CREATE TABLE o (a INTEGER, code VARCHAR(10), label VARCHAR(10))");
  Exec("INSERT INTO o (a, code, label) VALUES (1, 'x', '')");
  Exec("INSERT INTO o (a, code, label) VALUES (2, 'y', '')");
  Exec("INSERT INTO o (a, code, label) VALUES (3, 'z', '')");
  Dataset ds(conn_, "SELECT a, code, label FROM o ORDER BY a");
  for (const FieldDef& def : {FieldDef{"a", ftInteger}, FieldDef{"code", ftString, 10},
                              FieldDef{"label", ftString, 10}}) {
    ds.AddField(def, def.name == "label" ? FieldKind::kCalculated : FieldKind::kData);
  }
  bool fail = false;
  ds.SetOnCalcFields([&](Dataset& d) {
    // The label shows what the record itself holds: an earlier record's
    // override must not be seen here.
    d.FieldByName("label").SetValue(d.FieldByName("code").Value());
    const int a = d.FieldByName("a").AsInteger();
    d.FieldByName("code").SetValue(a == 2 ? Variant(42) : Variant::Null());
    if (fail) throw EDatabaseError("handler failed");
  });
  std::vector<std::string> got;
  for (ds.Open(); !ds.Eof(); ds.Next()) {
    const Field& code = ds.FieldByName("code");
    got.push_back((code.IsNull() ? "Null" : code.AsString()) + "/" +
                  ds.FieldByName("label").AsString());
    try {
      ds.FieldByName("code").SetValue("outside");
      ADD_FAILURE() << "a data field took a value outside the handler";
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), "Field 'code' cannot be modified");
    }
  }
  EXPECT_EQ(got, (std::vector<std::string>{"Null/x", "42/y", "Null/z"}));

  // A handler that fails leaves data fields closed to writes.
  ds.Close();
  fail = true;
  EXPECT_THROW(ds.Open(), EDatabaseError);
  EXPECT_THROW(ds.FieldByName("a").SetValue(1), EDatabaseError);
}

TEST_P(BackendTest, PersistentFieldWithoutColumnFailsToOpen) {
  Exec("CREATE TABLE f (a INTEGER)");
  Dataset ds(conn_, "SELECT a FROM f");
  ds.AddField({"a", ftInteger, 0, false});
  ds.AddField({"gone", ftInteger, 0, false});
  EXPECT_THROW(ds.Open(), EDatabaseError);
  EXPECT_FALSE(ds.Active());
}

TEST_P(BackendTest, CommandRunsWhileADatasetIsBeingRead) {
  Exec("CREATE TABLE src (a INTEGER)");
  Exec("CREATE TABLE dst (a INTEGER)");
  for (int i = 0; i < 50; ++i) Exec("INSERT INTO src (a) VALUES (" + std::to_string(i) + ")");
  Dataset ds(conn_, "SELECT a FROM src ORDER BY a");
  ds.SetCommandTimeout(900);  // drivers without time-outs run the statement all the same
  Command copy(conn_, "INSERT INTO dst (a) VALUES (:a)");
  copy.SetCommandTimeout(900);
  ds.Open();
  int rows = 0;
  for (; !ds.Eof(); ds.Next(), ++rows) {
    EXPECT_EQ(ds.Fields(0).AsInteger(), rows);
    copy.params()[0].SetValue(ds.Fields(0).Value());
    copy.Execute();
  }
  EXPECT_EQ(rows, 50);
  EXPECT_EQ(Count("dst"), 50);
}

TEST_P(BackendTest, LaterStatementOfABatchFails) {
  if (GetParam() == Backend::kFirebird || GetParam() == Backend::kSqliteOdbc) {
    GTEST_SKIP() << "the driver takes one statement at a time";
  }
  Exec("CREATE TABLE bt (a INTEGER)");
  Exec("INSERT INTO bt (a) VALUES (1)");
  EXPECT_THROW(
      {
        Dataset ds(conn_, "SELECT a FROM bt; SELECT * FROM nosuch_table");
        ds.Open();
        while (!ds.Eof()) ds.Next();
      },
      EDatabaseError);
  EXPECT_THROW(Command(conn_, "UPDATE bt SET a = 2; INSERT INTO nosuch_table VALUES (1)").Execute(),
               EDatabaseError);
}

// Integers at and beyond 32 bits come back exactly, in BIGINT columns and
// in SQLite's INTEGER columns (64-bit there).
TEST_P(BackendTest, IntegersBeyond32BitsComeBackExactly) {
  const Backend b = GetParam();
  const bool sqlite = b == Backend::kSqliteNative || b == Backend::kSqliteOdbc;
  Exec("CREATE TABLE wide (k INTEGER NOT NULL, b BIGINT, i INTEGER)");
  const int64_t values[] = {int64_t{1} << 31, int64_t{1} << 40, -(int64_t{1} << 40) - 1,
                            INT64_MAX,        INT32_MIN,        7};
  Command ins(conn_, "INSERT INTO wide (k, b, i) VALUES (:k, :b, :i)");
  int k = 0;
  for (int64_t v : values) {
    ins.params().ParamByName("k").SetValue(k++);
    ins.params().ParamByName("b").SetValue(v);
    // Other databases' INTEGER holds 32 bits only.
    const bool fits = v >= INT32_MIN && v <= INT32_MAX;
    if (sqlite || fits) {
      ins.params().ParamByName("i").SetValue(v);
    } else {
      ins.params().ParamByName("i").Clear();
    }
    ins.Execute();
  }
  Dataset ds(conn_, "SELECT b, i FROM wide ORDER BY k");
  ds.Open();
  EXPECT_EQ(ds.FieldByName("b").DataType(), ftLargeint);
  for (int64_t v : values) {
    SCOPED_TRACE(v);
    ASSERT_FALSE(ds.Eof());
    EXPECT_EQ(ds.FieldByName("b").AsLargeInt(), v);
    if (sqlite || (v >= INT32_MIN && v <= INT32_MAX)) {
      EXPECT_EQ(ds.FieldByName("i").AsLargeInt(), v);
    }
    ds.Next();
  }
}

// Each statement of a batch is prepared when its turn comes, so a later one
// may use what an earlier one created.
TEST_P(BackendTest, BatchStatementUsesWhatAnEarlierOneCreated) {
  if (GetParam() == Backend::kFirebird || GetParam() == Backend::kSqliteOdbc) {
    GTEST_SKIP() << "the driver takes one statement at a time";
  }
  Command batch(conn_,
                "CREATE TABLE made (a INTEGER, s VARCHAR(10)); "
                "INSERT INTO made (a, s) VALUES (:a, :s); INSERT INTO made (a) VALUES (:b)");
  batch.params().ParamByName("a").SetValue(1);
  batch.params().ParamByName("s").SetValue("one");
  batch.params().ParamByName("b").SetValue(2);
  batch.Execute();
  Dataset ds(conn_, "CREATE TABLE also (x INTEGER); SELECT a, s FROM made ORDER BY a");
  ds.Open();
  EXPECT_EQ(ds.FieldByName("a").AsInteger(), 1);
  EXPECT_EQ(ds.FieldByName("s").AsString(), "one");
  EXPECT_EQ(ds.RecordCount(), 2);
  EXPECT_EQ(Count("also"), 0);
}

TEST_P(BackendTest, EmptySqlFailsWithAClearError) {
  for (const char* sql : {"", "  \r\n\t", ";", "-- nothing\n", "/* nothing */ "}) {
    SCOPED_TRACE(sql);
    for (bool open : {false, true}) {
      try {
        if (open) {
          Dataset ds(conn_, sql);
          ds.Open();
        } else {
          Command(conn_, sql).Execute();
        }
        ADD_FAILURE() << "no error";
      } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "The SQL text is empty");
      }
    }
  }
  EXPECT_TRUE(conn_->Healthy());
}

// Texts outside ASCII cross every driver build, as parameters, as literals in
// the statement and as results.
TEST_P(BackendTest, TextsCrossEveryDriverBuild) {
  Exec("CREATE TABLE tx (k INTEGER, s VARCHAR(40), m " + d_.memo + ")");
  const std::string ansi =
      "Gr\xfc\xdf"
      "e \x80 caf\xe9";
  const std::string memo = ansi + std::string(9000, 'x') + ansi;
  Command ins(conn_, "INSERT INTO tx (k, s, m) VALUES (1, :s, :m)");
  ins.params().ParamByName("s").SetValue(ansi);
  ins.params().ParamByName("m").SetValue(memo);
  ins.Execute();
  Exec("INSERT INTO tx (k, s) VALUES (2, '" + ansi + "')");
  Dataset ds(conn_, "SELECT s, m FROM tx WHERE s = :s ORDER BY k");
  ds.params().ParamByName("s").SetValue(ansi);
  ds.Open();
  ASSERT_EQ(ds.RecordCount(), 2);
  EXPECT_EQ(ds.FieldByName("s").AsString(), ansi);
  EXPECT_EQ(ds.FieldByName("m").AsString(), memo);
  ds.Next();
  EXPECT_EQ(ds.FieldByName("s").AsString(), ansi);
}

// More rows than one fetched block, every column type the drivers bind,
// Nulls scattered, and a long column between bound ones: each query reads
// every row back in order with its values.
TEST_P(BackendTest, RowsComeBackWholeAcrossFetchBlocks) {
  constexpr int kRows = 2500;
  Exec("CREATE TABLE blk (k INTEGER, s VARCHAR(6), f " + d_.dbl + ", m " + d_.memo + ")");
  conn_->BeginTransaction();
  Command ins(conn_, "INSERT INTO blk (k, s, f, m) VALUES (:k, :s, :f, :m)");
  for (int i = 0; i < kRows; ++i) {
    ins.params().ParamByName("k").SetValue(i);
    ins.params().ParamByName("s").SetValue(i % 5 == 0 ? Variant::Null()
                                                      : Variant("s" + std::to_string(i)));
    ins.params().ParamByName("f").SetValue(i % 7 == 0 ? Variant::Null() : Variant(i * 0.5));
    ins.params().ParamByName("m").SetValue(std::string(static_cast<size_t>(i % 300), 'm'));
    ins.Execute();
  }
  conn_->CommitTransaction();
  for (const std::string columns : {"k, f", "k, s, f", "k, m, f, s"}) {
    SCOPED_TRACE(columns);
    Dataset ds(conn_, "SELECT " + columns + " FROM blk ORDER BY k");
    ds.Open();
    int i = 0;
    for (; !ds.Eof(); ds.Next(), ++i) {
      ASSERT_EQ(ds.FieldByName("k").AsInteger(), i);
      if (i % 7 == 0) {
        EXPECT_TRUE(ds.FieldByName("f").IsNull()) << i;
      } else {
        EXPECT_EQ(ds.FieldByName("f").AsFloat(), i * 0.5) << i;
      }
      if (columns.find('s') != std::string::npos) {
        if (i % 5 == 0) {
          EXPECT_TRUE(ds.FieldByName("s").IsNull()) << i;
        } else {
          EXPECT_EQ(ds.FieldByName("s").AsString(), "s" + std::to_string(i));
        }
      }
      if (columns.find('m') != std::string::npos) {
        EXPECT_EQ(ds.FieldByName("m").AsString().size(), static_cast<size_t>(i % 300));
      }
    }
    EXPECT_EQ(i, kRows);
  }
}

// SQLite keeps texts longer than a column's declared size; they are read
// whole, not cut to the declared width.
TEST_P(BackendTest, SqliteTextLongerThanItsDeclaredSizeComesBackWhole) {
  if (GetParam() != Backend::kSqliteOdbc && GetParam() != Backend::kSqliteNative) {
    GTEST_SKIP() << "other databases enforce the declared size";
  }
  const std::string longer(500, 'x');
  Exec("CREATE TABLE narrowcol (k INTEGER, s VARCHAR(3))");
  Exec("INSERT INTO narrowcol (k, s) VALUES (1, 'abc')");
  Exec("INSERT INTO narrowcol (k, s) VALUES (2, '" + longer + "')");
  Dataset ds(conn_, "SELECT k, s FROM narrowcol ORDER BY k");
  ds.Open();
  EXPECT_EQ(ds.FieldByName("s").AsString(), "abc");
  ds.Next();
  EXPECT_EQ(ds.FieldByName("s").AsString(), longer);
}

// SQLite keeps dates as the text (or number) a program wrote; both SQLite
// connections read each form alike. Each case: the value as written, the
// column's declared type, the date read (yyyy-mm-dd hh:nn:ss.zzz).
struct DateTextCase {
  std::string value, type, read;
};

TEST_P(BackendTest, SqliteDatesKeptAsTextAreRead) {
  if (!IsSqlite(GetParam())) GTEST_SKIP() << "other databases keep dates in date columns";
  const DateTextCase cases[] = {
      {"'2006-12-25'", "DATE", "2006-12-25 00:00:00.000"},
      {"'12/25/2006'", "DATE", "2006-12-25 00:00:00.000"},  // the EMIS loader's form
      {"'1/5/2006'", "DATE", "2006-01-05 00:00:00.000"},
      {"'2006/12/25'", "DATE", "2006-12-25 00:00:00.000"},
      {"'25.12.2006'", "DATE", "2006-12-25 00:00:00.000"},  // its form for IntDBType 5
      {"'29.02.2000'", "TIMESTAMP", "2000-02-29 00:00:00.000"},
      {"' 5.1.2006 '", "TIMESTAMP", "2006-01-05 00:00:00.000"},
      {"'2006-12-25 10:11:12.345'", "TIMESTAMP", "2006-12-25 10:11:12.345"},
      {"'2006-12-25T10:11:12'", "TIMESTAMP", "2006-12-25 10:11:12.000"},
      // longer than a fetched block holds for a date
      {"'2006-12-25 10:11:12.12345678901234567890123456789012345678901234567890'", "TIMESTAMP",
       "2006-12-25 10:11:12.123"},
      {"'2006-12-25 10:11:12+01:00'", "TIMESTAMP", "2006-12-25 10:11:12.000"},
      {"'12/25/2006 23:59:59'", "TIMESTAMP", "2006-12-25 23:59:59.000"},
      {"'25.12.2006 08:30'", "DATETIME", "2006-12-25 08:30:00.000"},
      {"'1899-12-30'", "DATE", "1899-12-30 00:00:00.000"},
      {"'1752-09-14 00:00:01'", "DATETIME", "1752-09-14 00:00:01.000"},
      {"'10:11:12'", "TIME", "1899-12-30 10:11:12.000"},
      {"2454094.5", "DATE", "2006-12-25 00:00:00.000"},  // a Julian day number
      {"'2454094.75'", "DATETIME", "2006-12-25 06:00:00.000"},
      // Julian days before 1899-12-30 count their time of day forward too.
      {"julianday('1899-12-29 06:00:00')", "DATETIME", "1899-12-29 06:00:00.000"},
      {"julianday('1752-09-14 18:30:00.250')", "TIMESTAMP", "1752-09-14 18:30:00.250"},
      {"julianday('1899-12-29 23:59:59.999')", "DATETIME", "1899-12-29 23:59:59.999"},
      {"2415018", "TIMESTAMP", "1899-12-29 12:00:00.000"},  // stored as an integer
      {"'2415017.75'", "DATETIME", "1899-12-29 06:00:00.000"},
      {"julianday('0001-01-01')", "DATE", "0001-01-01 00:00:00.000"},
      {"julianday('9999-12-31 23:59:59.999')", "DATETIME", "9999-12-31 23:59:59.999"},
      {"''", "DATE", "<null>"},
      {"'   '", "TIMESTAMP", "<null>"},
      {"NULL", "TIME", "<null>"},
  };
  Exec("CREATE TABLE textdates (k INTEGER, d DATE, ts TIMESTAMP, dt DATETIME, tm TIME)");
  int k = 0;
  for (const DateTextCase& c : cases) {
    const std::string column = c.type == "DATE"        ? "d"
                               : c.type == "TIMESTAMP" ? "ts"
                               : c.type == "DATETIME"  ? "dt"
                                                       : "tm";
    Exec("INSERT INTO textdates (k, " + column + ") VALUES (" + std::to_string(++k) + ", " +
         c.value + ")");
  }
  Dataset ds(conn_, "SELECT k, d, ts, dt, tm FROM textdates ORDER BY k");
  ds.Open();
  for (const DateTextCase& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_FALSE(ds.Eof());
    std::string read = "<null>";
    for (int i = 1; i <= 4; ++i) {
      if (!ds.Fields(i).IsNull()) {
        read = ::orva::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", ds.Fields(i).AsDateTime());
      }
    }
    EXPECT_EQ(read, c.read);
    ds.Next();
  }
  EXPECT_TRUE(ds.Eof());
}

// A text that is no date, or a number that is no Julian day in the date
// range, fails the read, naming the column and the value, whether it is the
// first row or one after good ones.
TEST_P(BackendTest, SqliteTextThatIsNoDateFailsTheRead) {
  if (!IsSqlite(GetParam())) GTEST_SKIP() << "other databases keep dates in date columns";
  struct BadDate {
    std::string value;  // as inserted
    std::string message;
  };
  std::vector<BadDate> cases;
  for (const char* text : {"25/12/2006", "garbage", "2006-02-30", "31.04.2006", "12/25/2006 25:00",
                           "2006-12", "caf\xe9", "2454094.5 days",
                           "2006-12-25 but a long remark that does not fit a fetched block"}) {
    cases.push_back(
        {std::string("'") + text + "'",
         std::string("Column born holds a text that is no date or time: '") + text + "'"});
  }
  // Unix seconds, a day before 0001-01-01 and one after 9999-12-31, as
  // numbers and as texts.
  for (const char* number :
       {"1000000000", "-1000000000", "1721425", "5373485.5", "'1000000000'", "'-5.5'"}) {
    cases.push_back({number, "Column born holds a number that is no date or time: " +
                                 std::string(platform::TrimChars(number, "'"))});
  }
  Exec("CREATE TABLE baddates (k INTEGER, born DATE)");
  for (const BadDate& c : cases) {
    SCOPED_TRACE(c.value);
    Exec("DELETE FROM baddates");
    Exec("INSERT INTO baddates (k, born) VALUES (1, '2006-12-25')");
    Exec("INSERT INTO baddates (k, born) VALUES (2, " + c.value + ")");
    Dataset ds(conn_, "SELECT k, born FROM baddates ORDER BY k");
    try {
      ds.Open();
      while (!ds.Eof()) ds.Next();
      FAIL() << "read";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// Connections of one driver opened and closed on many threads at once,
// each reading while the others connect and disconnect, all work: a driver
// is never entered at once where it does not allow it.
TEST_P(BackendTest, ConnectionsOpenAndCloseOnManyThreadsAtOnce) {
  Exec("CREATE TABLE t (i INTEGER)");
  Exec("INSERT INTO t (i) VALUES (7)");
  constexpr int kThreads = 8;
  constexpr int kRounds = 20;
  std::vector<std::future<std::string>> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.push_back(std::async(std::launch::async, [&] {
      for (int i = 0; i < kRounds; ++i) {
        std::string error = platform::testing::ErrorOf([&] {
          std::shared_ptr<Connection> c = db_->Open();
          Dataset ds(c, "SELECT i FROM t");
          ds.Open();
          if (ds.Fields(0).AsInteger() != 7) throw EDatabaseError("read another value");
          ds.Close();
          c->Close();
        });
        if (error != "(no error)") return error;
      }
      return std::string("(no error)");
    }));
  }
  for (auto& t : threads) EXPECT_EQ(t.get(), "(no error)");
}

INSTANTIATE_TEST_SUITE_P(AllBackends, BackendTest, ::testing::ValuesIn(testing::AllBackends()),
                         [](const auto& info) { return testing::BackendName(info.param); });

}  // namespace
}  // namespace orva::data

namespace orva::data {
namespace {

TEST(OutputParameterTest, OdbcFillsOutputParametersAfterTheResults) {
  testing::TestDatabase db(testing::Backend::kPostgresOdbc);
  if (db.ConnectionString().empty()) GTEST_SKIP() << db.SkipReason();
  auto conn = db.Open();
  Command(conn, "CREATE FUNCTION twice(x integer) RETURNS integer AS 'select x * 2' LANGUAGE sql")
      .Execute();
  Command call(conn, "{:result = call twice(:x)}");
  Param& result = call.params().ParamByName("result");
  result.SetDirection(ParamType::kOutput);
  result.SetDataType(ftInteger);
  call.params().ParamByName("x").SetValue(21);
  call.Execute();
  EXPECT_EQ(result.Value(), Variant(42));
}

}  // namespace
}  // namespace orva::data
