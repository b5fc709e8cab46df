/*
 * Checks that a result set written through DatasetStreamAdapter gives the bytes of the same rows
 * held in a TDAMemoryDataset, that calculated values and a row limit carry through, and that
 * reading a stream back into the adapter fails. Other tests check that decimals, times and
 * PostgreSQL dates reach the stream as expected or fail with errors naming the column.
 * StreamedRows decodes a written stream's rows into texts so that expected values can be compared
 * per field.
 */
#include "data/dataset_stream.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "data/backends_for_tests.h"
#include "data/command.h"
#include "data/value_text.h"
#include "platform/vocabulary/datetime.h"
#include "platform/vocabulary/error_of_for_tests.h"
#include "platform/vocabulary/field_type.h"
#include "platform/vocabulary/numconv.h"
#include "wire/dastream/da_bin_adapter.h"
#include "wire/dastream/da_memory_dataset.h"
#include "wire/dastream/da_value_reader.h"
#include "wire/dastream/dataset_stream_reader.h"
#include "wire/memory_stream.h"
#include "wire/wire_errors.h"
#include "wire/wire_for_tests.h"

namespace orva::data {
namespace {

class DatasetStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { conn_ = db_.Open(); }
  void Exec(const std::string& sql) { Command(conn_, sql).Execute(); }

  // Writes schema and rows to memory and returns the bytes; rows, when given, receives the count
  // that WriteDatasetToStream returns. Calls pass -1 where every row is wanted, and the first test
  // gets all 3 rows that way.
  static std::string Write(wire::dastream::IDADataset& ds, int max_rows, int* rows = nullptr) {
    wire::MemoryStream s;
    int n = wire::dastream::TDABINAdapter().WriteDatasetToStream(
        s, ds, wire::dastream::woRows | wire::dastream::woSchema, max_rows);
    if (rows != nullptr) *rows = n;
    return std::string(s.View());
  }

  // Every test of this fixture runs on native SQLite.
  testing::TestDatabase db_{testing::Backend::kSqliteNative};
  std::shared_ptr<Connection> conn_;
};

TEST_F(DatasetStreamTest, ResultSetStreamsAsTheSameRowsInMemoryWould) {
  Exec("CREATE TABLE t (ID INT4, NAME VARCHAR(10), AMOUNT DOUBLE)");
  Exec("INSERT INTO t VALUES (5, 'five', 5.5)");
  Exec("INSERT INTO t VALUES (6, NULL, 6.5)");
  Exec("INSERT INTO t VALUES (7, 'seven', NULL)");
  // ORDER BY keeps the rows in the order that mem adds them.
  Dataset ds(conn_, "SELECT ID, NAME, AMOUNT FROM t ORDER BY ID");
  ds.Open();
  DatasetStreamAdapter adapter(ds);
  int rows = 0;
  const std::string bytes = Write(adapter, -1, &rows);
  EXPECT_EQ(rows, 3);

  // Field names, types and sizes that the adapter is expected to derive from SQLite's columns; the
  // whole byte string being equal proves the schema and every value, nulls included, match.
  wire::dastream::TDAMemoryDataset mem("DynamicDataset",
                                       {wire::dastream::ResultField("ID", ftInteger, 0),
                                        wire::dastream::ResultField("NAME", ftString, 10),
                                        wire::dastream::ResultField("AMOUNT", ftFloat, 0)});
  mem.AddRow({Variant(5), Variant("five"), Variant(5.5)});
  mem.AddRow({Variant(6), Variant::Null(), Variant(6.5)});
  mem.AddRow({Variant(7), Variant("seven"), Variant::Null()});
  mem.Open();
  EXPECT_EQ(bytes, Write(mem, -1));
}

// Only the total length and four bytes at offset 168 are checked.
TEST_F(DatasetStreamTest, OneIntegerRowIsTheDocumented194Bytes) {
  Exec("CREATE TABLE t (ID INT4)");
  Exec("INSERT INTO t VALUES (5)");
  Dataset ds(conn_, "SELECT ID FROM t");
  ds.Open();
  DatasetStreamAdapter adapter(ds);
  const std::string bytes = Write(adapter, -1);
  EXPECT_EQ(bytes.size(), 194u);
  EXPECT_EQ(bytes.substr(168, 4), std::string("\x02\x06\x02\x05", 4));
}

// A and OUT are added as persistent fields, with OUT calculated; the handler stores A*11 into the
// string field, so row 2 holds "22". Writing with max_rows 2 must stop after two of the four rows.
TEST_F(DatasetStreamTest, CalculatedFieldValuesTravelAndMaxRowsHolds) {
  Exec("CREATE TABLE t (A INTEGER, OUT VARCHAR(10))");
  for (int i = 1; i <= 4; ++i) Exec("INSERT INTO t VALUES (" + std::to_string(i) + ", '')");
  Dataset ds(conn_, "SELECT A, OUT FROM t ORDER BY A");
  ds.AddField({"A", ftInteger, 0, false});
  ds.AddField({"OUT", ftString, 10, false}, FieldKind::kCalculated);
  ds.SetOnCalcFields(
      [](Dataset& d) { d.FieldByName("OUT").SetValue(d.Fields(0).AsInteger() * 11); });
  ds.Open();
  DatasetStreamAdapter adapter(ds);
  int rows = 0;
  const std::string bytes = Write(adapter, 2, &rows);
  EXPECT_EQ(rows, 2);

  // The written bytes are read back into a memory dataset to see what a reader gets.
  wire::MemoryStream in(bytes);
  wire::dastream::TDABINAdapter reader;
  reader.InitializeStreamer(&in, wire::dastream::aiReadFromBeginning);
  wire::dastream::TDAMemoryDataset back("DynamicDataset");
  reader.ReadDataset("DynamicDataset", back, true);
  reader.FinalizeStreamer();
  ASSERT_EQ(back.Rows().size(), 2u);
  // A calculated field is written as a plain result column, so the reader sees no calculated flag.
  EXPECT_FALSE(back.Fields()[1].Calculated);
  EXPECT_EQ(back.Rows()[1][1].AsString(), "22");

  // The adapter writes only.
  wire::MemoryStream again(bytes);
  reader.InitializeStreamer(&again, wire::dastream::aiReadFromBeginning);
  ds.Close();
  // Reading into the adapter must raise EDAException, as its loading calls do.
  EXPECT_THROW(reader.ReadDataset("DynamicDataset", adapter, true), wire::EDAException);
  reader.FinalizeStreamer();
}

// Each kind of value a real result holds, through every driver: the stream
// written from the result set is byte for byte the stream of the same values
// held in memory. Texts around the width a block binds a long text with, and
// far past it, are read whole; the rows span several fetched blocks.
class StreamedValuesTest : public ::testing::TestWithParam<testing::Backend> {};

// Builds a date Variant from its parts through JoinDateTime.
Variant DateOf(int y, int mo, int d, int h, int mi, int s, int ms) {
  TDateTime dt = 0;
  JoinDateTime({y, mo, d, h, mi, s, ms}, dt);
  return Variant::Date(dt);
}

TEST_P(StreamedValuesTest, ResultStreamsAsItsValuesInMemory) {
  testing::TestDatabase db(GetParam());
  // Backends without a connection string are skipped with their reason.
  if (db.ConnectionString().empty()) GTEST_SKIP() << db.SkipReason();
  auto conn = db.Open();
  // Firebird spells a long text column as a text blob; the others take TEXT.
  const std::string memo =
      GetParam() == testing::Backend::kFirebird ? "BLOB SUB_TYPE TEXT" : "TEXT";
  Command(conn, "CREATE TABLE v (k INTEGER, s VARCHAR(300), m " + memo +
                    ", n NUMERIC(10,4), ts TIMESTAMP)")
      .Execute();
  const std::string ansi =
      "Gr\xfc\xdf"
      "e \x80 caf\xe9";
  struct Row {
    Variant s, m, n, ts;
  };
  // Cases cover plain values, an all-null row, empty text with a zero currency and the 1899-12-30
  // base date, and texts of 255, 256 and 257 bytes. Currency values are scaled by four places, so
  // Currency(123456) stands for 12.3456.
  const Row cases[] = {
      {Variant("plain"), Variant("a memo"), Variant::Currency(123456),
       DateOf(2006, 12, 25, 10, 11, 12, 345)},
      {Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()},
      {Variant(""), Variant(""), Variant::Currency(0), DateOf(1899, 12, 30, 0, 0, 0, 0)},
      {Variant(ansi), Variant(ansi + std::string(300, 'y') + ansi), Variant::Currency(-5000),
       DateOf(1752, 9, 14, 0, 0, 1, 0)},
      {Variant(std::string(255, 'a')), Variant(std::string(255, 'b')),
       Variant::Currency(9999999999), DateOf(2000, 2, 29, 23, 59, 59, 999)},
      {Variant(std::string(256, 'c')), Variant(std::string(256, 'd')), Variant::Currency(1),
       DateOf(1970, 1, 1, 0, 0, 0, 0)},
      {Variant(std::string(257, 'e')), Variant(std::string(255, 'f') + "\xe9"),
       Variant::Currency(-1), DateOf(2038, 1, 19, 3, 14, 7, 0)},
      {Variant(ansi), Variant(std::string(9000, 'g') + ansi), Variant::Currency(12345),
       DateOf(2024, 6, 30, 12, 0, 0, 500)},
  };
  // 150 repeats of 8 cases make 1200 rows, numbered by k.
  constexpr int kRepeats = 150;  // more rows than one fetched block
  // One transaction around all the inserts.
  conn->BeginTransaction();
  Command ins(conn, "INSERT INTO v (k, s, m, n, ts) VALUES (:k, :s, :m, :n, :ts)");
  int k = 0;
  for (int r = 0; r < kRepeats; ++r) {
    for (const Row& c : cases) {
      ins.params().ParamByName("k").SetValue(k++);
      ins.params().ParamByName("s").SetValue(c.s);
      ins.params().ParamByName("m").SetValue(c.m);
      ins.params().ParamByName("n").SetValue(c.n);
      ins.params().ParamByName("ts").SetValue(c.ts);
      ins.Execute();
    }
  }
  conn->CommitTransaction();

  Dataset ds(conn, "SELECT k, s, m, n, ts FROM v ORDER BY k");
  ds.Open();
  DatasetStreamAdapter adapter(ds);
  // The memory dataset takes its schema from the adapter itself, so only the values can differ.
  wire::dastream::TDAMemoryDataset mem("DynamicDataset", adapter.Fields());
  // The decimals as the driver's field holds them (a double where the
  // driver gives one).
  const TFieldType n_type = ds.FieldByName("n").DataType();
  k = 0;
  for (int r = 0; r < kRepeats; ++r) {
    for (const Row& c : cases) {
      // Each decimal is converted to the driver's field type for n, so mem holds what the result's
      // field holds.
      mem.AddRow({Variant(k++), c.s, c.m, ConvertToFieldType(c.n, n_type), c.ts});
    }
  }
  mem.Open();
  int rows = 0;
  wire::MemoryStream got;
  rows = wire::dastream::TDABINAdapter().WriteDatasetToStream(
      got, adapter, wire::dastream::woRows | wire::dastream::woSchema, -1);
  EXPECT_EQ(rows, k);
  wire::MemoryStream want;
  wire::dastream::TDABINAdapter().WriteDatasetToStream(
      want, mem, wire::dastream::woRows | wire::dastream::woSchema, -1);
  // std::mismatch finds the first differing byte, which the message reports. Sizes are compared
  // separately because mismatch stops at the end of the shorter view.
  const auto [at, unused] =
      std::mismatch(want.View().begin(), want.View().end(), got.View().begin(), got.View().end());
  EXPECT_EQ(at, want.View().end())
      << "first difference at byte " << (at - want.View().begin()) << " of " << want.Size();
  EXPECT_EQ(got.Size(), want.Size());
}

INSTANTIATE_TEST_SUITE_P(AllBackends, StreamedValuesTest,
                         ::testing::ValuesIn(testing::AllBackends()),
                         [](const auto& info) { return testing::BackendName(info.param); });

// The rows of a dataset stream read from its bytes, each value as text: a
// float as the bytes of its extended, a currency as its decimal, a
// date-time as yyyy-mm-dd hh:nn:ss.zzz, a null as NULL.
std::vector<std::vector<std::string>> StreamedRows(const std::string& bytes) {
  // The field count comes from parsing the whole stream.
  const size_t fields = wire::dastream::ReadDatasetStream(bytes)->Fields().size();
  wire::MemoryStream s(bytes);
  wire::dastream::TDAValueReader r(s);
  // The int32 at this position is an offset; seeking to it reaches an int32 row count, followed by
  // the values row by row.
  s.Seek(13);  // the dataset element's end of schema
  s.Seek(static_cast<size_t>(r.ReadRawInt32()));
  std::vector<std::vector<std::string>> rows(static_cast<size_t>(r.ReadRawInt32()));
  for (auto& row : rows) {
    for (size_t i = 0; i < fields; ++i) {
      // Each value begins with an integer type tag. Only four types are handled; any other adds a
      // failure and returns the rows read so far.
      switch (r.ReadInteger()) {
        case wire::dastream::datUnknown:
          row.push_back("NULL");
          break;
        case wire::dastream::datFloat: {
          // A float carries an extended tag, then 10 bytes that are shown as hex.
          r.ExpectTag(wire::dastream::vaExtended);
          row.push_back(wire::testing::ToHex(s.ReadString(10)));
          break;
        }
        case wire::dastream::datCurrency:
          // The currency is printed with four decimal places.
          row.push_back(platform::ScaledToStr(r.ReadCurrency(), 4));
          break;
        case wire::dastream::datDateTime:
          row.push_back(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", r.ReadDate()));
          break;
        default:
          ADD_FAILURE() << "a value of another type";
          return rows;
      }
    }
  }
  return rows;
}

// A query's result written as GetDataAndSchema writes it.
std::string StreamOf(const std::shared_ptr<Connection>& conn, const std::string& sql) {
  // Writes schema and every row, as Write does, from a freshly opened dataset.
  Dataset ds(conn, sql);
  ds.Open();
  DatasetStreamAdapter adapter(ds);
  wire::MemoryStream s;
  wire::dastream::TDABINAdapter().WriteDatasetToStream(
      s, adapter, wire::dastream::woRows | wire::dastream::woSchema, -1);
  return std::string(s.View());
}

// True for both PostgreSQL ODBC backends.
bool IsPostgres(testing::Backend b) {
  return b == testing::Backend::kPostgresOdbc || b == testing::Backend::kPostgresAnsiOdbc;
}

// Values the database holds, put there as SQL literals, reach the stream
// as they are or fail naming the column and the value.
class ReadFidelityTest : public ::testing::TestWithParam<testing::Backend> {
 protected:
  // A skip in SetUp keeps the test body from running.
  void SetUp() override {
    db_ = std::make_unique<testing::TestDatabase>(GetParam());
    if (db_->ConnectionString().empty()) GTEST_SKIP() << db_->SkipReason();
    conn_ = db_->Open();
  }
  void Exec(const std::string& sql) { Command(conn_, sql).Execute(); }

  std::unique_ptr<testing::TestDatabase> db_;
  std::shared_ptr<Connection> conn_;
};

// Decimals of more than four places go to a currency rounded half away from
// zero, every digit of the whole part kept; those of at most four places go
// to the extended nearest to them (18 digits fit its significand); a value
// beyond the currency fails naming the column and the value.
TEST_P(ReadFidelityTest, DecimalsReachTheStreamFromTheirExactDigits) {
  const testing::Backend b = GetParam();
  const bool firebird = b == testing::Backend::kFirebird;
  // Firebird's numerics hold 18 digits; SQLite's keep REAL numbers, so only
  // decimals a double holds to their last digit.
  Exec(std::string("CREATE TABLE x (k INTEGER, c NUMERIC(") + (firebird ? "18" : "20") +
       ",5), f NUMERIC(18,4), g NUMERIC(18,2))");
  // Which backends hold a case's literal: kAll every one, kNotFirebird all but Firebird, kExact
  // Firebird and PostgreSQL, kPostgres PostgreSQL only.
  enum Holds { kAll, kNotFirebird, kExact, kPostgres };
  const struct {
    const char* column;
    const char* literal;
    const char* streamed;
    Holds holds;
  } cases[] = {
      {"c", "2.00025", "2.0003", kAll},
      {"c", "-2.00025", "-2.0003", kAll},
      {"c", "922337203685477.5", "922337203685477.5", kNotFirebird},
      {"c", "123456789012345.6789", "123456789012345.6789", kPostgres},
      {"f", "0.1", "CD CC CC CC CC CC CC CC FB 3F", kAll},
      {"f", "-12.3456", "6B 2B F6 97 DD 93 87 C5 02 C0", kAll},
      {"f", "99999999999999.9999", "F3 FF FF 7F F4 20 E6 B5 2D 40", kExact},
      {"g", "9999999999999999.99", "F6 FF FF 03 BF C9 1B 8E 34 40", kExact},
  };
  const auto held = [&](Holds h) {
    return h == kAll || (h == kNotFirebird && !firebird) ||
           (h == kExact && (firebird || IsPostgres(b))) || (h == kPostgres && IsPostgres(b));
  };
  std::vector<std::vector<std::string>> want;
  int k = 0;
  // Only held cases are inserted, and k numbers them so that ORDER BY k matches want.
  for (const auto& c : cases) {
    if (!held(c.holds)) continue;
    Exec("INSERT INTO x (k, " + std::string(c.column) + ") VALUES (" + std::to_string(++k) + ", " +
         c.literal + ")");
    std::vector<std::string> row;
    for (const char* column : {"c", "f", "g"}) {
      // The expected row holds the streamed text in the case's column and NULL in the other two.
      row.push_back(std::string(column) == c.column ? c.streamed : "NULL");
    }
    want.push_back(std::move(row));
  }
  Dataset types(conn_, "SELECT c, f, g FROM x");
  types.Open();
  // The expectations rely on c arriving as ftFMTBcd and f as ftBCD; any other driver typing skips
  // the test and names the types it gave.
  if (types.Fields(0).DataType() != ftFMTBcd || types.Fields(1).DataType() != ftBCD) {
    GTEST_SKIP() << "the driver gives these columns as "
                 << FieldTypeName(types.Fields(0).DataType()) << " and "
                 << FieldTypeName(types.Fields(1).DataType());
  }
  types.Close();
  EXPECT_EQ(StreamedRows(StreamOf(conn_, "SELECT c, f, g FROM x ORDER BY k")), want);

  if (!IsPostgres(b)) return;
  // This value lies below the currency's minimum of -922337203685477.5808, so streaming must fail.
  // ErrorOf returns the message that the comparison checks.
  Exec("INSERT INTO x (k, c) VALUES (99, -922337203685477.58085)");
  EXPECT_EQ(platform::testing::ErrorOf([&] { StreamOf(conn_, "SELECT k, c FROM x WHERE k = 99"); }),
            "Column c holds a value outside the range of a currency: -922337203685477.58085");
}

// Sub-millisecond fractions are cut to the millisecond, never rounded up
// into the next second, day or year.
TEST_P(ReadFidelityTest, TimesAreCutToTheMillisecond) {
  Exec("CREATE TABLE tt (k INTEGER, ts TIMESTAMP, t TIME)");
  const struct {
    const char* ts;
    const char* t;
    std::vector<std::string> streamed;
  } cases[] = {
      {"'2026-03-31 23:59:59.9996'",
       "'23:59:59.9995'",
       {"2026-03-31 23:59:59.999", "1899-12-30 23:59:59.999"}},
      {"'9999-12-31 23:59:59.9999'",
       "'12:00:00.0004'",
       {"9999-12-31 23:59:59.999", "1899-12-30 12:00:00.000"}},
      {"'1752-09-14 00:00:01.2345'", "NULL", {"1752-09-14 00:00:01.234", "NULL"}},
  };
  std::vector<std::vector<std::string>> want;
  int k = 0;
  for (const auto& c : cases) {
    Exec("INSERT INTO tt (k, ts, t) VALUES (" + std::to_string(++k) + ", " + c.ts + ", " + c.t +
         ")");
    want.push_back(c.streamed);
  }
  EXPECT_EQ(StreamedRows(StreamOf(conn_, "SELECT ts, t FROM tt ORDER BY k")), want);
}

INSTANTIATE_TEST_SUITE_P(AllBackends, ReadFidelityTest, ::testing::ValuesIn(testing::AllBackends()),
                         [](const auto& info) { return testing::BackendName(info.param); });

// PostgreSQL's dates reach beyond what a TDateTime holds; such a date fails
// naming the column and the value as the driver hands it over (its texts
// for them: infinity as 0000-00-00, a year past 9999 cut to four digits,
// an era kept on timestamps), while the dates around them read as they are.
class PostgresDatesTest : public ReadFidelityTest {};

TEST_P(PostgresDatesTest, DatesNoTDateTimeHoldsFailNamingTheColumn) {
  Exec("CREATE TABLE pd (k INTEGER, d DATE, ts TIMESTAMP)");
  Exec("INSERT INTO pd VALUES (0, '0001-01-01', '9999-12-31 23:59:59.999999')");
  Exec("INSERT INTO pd VALUES (1, '1899-12-30', '1752-09-14 12:34:56.789')");
  // Dates in range read as they are, including 0001-01-01 and a fraction of six places cut to
  // .999.
  EXPECT_EQ(StreamedRows(StreamOf(conn_, "SELECT d, ts FROM pd ORDER BY k")),
            (std::vector<std::vector<std::string>>{
                {"0001-01-01 00:00:00.000", "9999-12-31 23:59:59.999"},
                {"1899-12-30 00:00:00.000", "1752-09-14 12:34:56.789"}}));
  const struct {
    const char* column;
    const char* literal;
    const char* shown;
  } cases[] = {
      {"d", "'infinity'", "0000-00-00"},
      {"d", "'-infinity'", "0000-00-00"},
      {"d", "'10000-01-01'", "1000-00-00"},
      {"ts", "'0044-03-15 12:00:00 BC'", "0044-03-15 12:00:00 BC"},
      {"ts", "'0001-01-01 BC'", "0001-01-01 00:00:00 BC"},
      {"ts", "'-infinity'", "9999-01-01 00:00:00 BC"},
      {"ts", "'10000-01-01 00:00:00'", "0000-00-00 00:00:00"},
  };
  // Keys start above 0 and 1, and each query selects only its own row, so the good rows never fail
  // these reads.
  int k = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    Exec("INSERT INTO pd (k, " + std::string(c.column) + ") VALUES (" + std::to_string(++k) + ", " +
         c.literal + ")");
    // The message quotes the driver's text in shown, not the literal that was inserted.
    EXPECT_EQ(platform::testing::ErrorOf(
                  [&] { StreamOf(conn_, "SELECT d, ts FROM pd WHERE k = " + std::to_string(k)); }),
              "Column " + std::string(c.column) + " holds a text that is no date or time: '" +
                  c.shown + "'");
  }
}

// AllBackends filtered to the PostgreSQL ones.
std::vector<testing::Backend> PostgresBackends() {
  std::vector<testing::Backend> out;
  for (testing::Backend b : testing::AllBackends()) {
    if (IsPostgres(b)) out.push_back(b);
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Postgres, PostgresDatesTest, ::testing::ValuesIn(PostgresBackends()),
                         [](const auto& info) { return testing::BackendName(info.param); });

}  // namespace
}  // namespace orva::data
