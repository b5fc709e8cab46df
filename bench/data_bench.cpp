// Rows per second reading a 1,000,000-row SQLite table through each driver
// that reaches it ("DBX" natively, "ADO" over the SQLite ODBC driver), against
// the sqlite3 library read directly and a plain ODBC loop over the same
// driver with bound columns and a row array, in the same run. With the
// PostgreSQL test server: the cost of the link check a pooled connection
// gets before it is lent after sitting idle, against a small query taken
// through the pool.
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/ratio_report.h"
#include "data/connection.h"
#include "data/connection_manager.h"
#include "data/dataset.h"
#include "data/statement_watch.h"
#include "platform/os/temp_dir_for_tests.h"

namespace {

constexpr int kRows = 1000000;
constexpr const char* kSelect = "SELECT id, name, amount FROM big";

// The table, made once per run in a private folder and removed at exit.
class BigTable {
 public:
  // All million inserts go through one prepared statement inside a single BEGIN/COMMIT, so the
  // rows are committed once rather than one by one.
  BigTable() {
    path_ = dir_ / "big.db";
    sqlite3* db = nullptr;
    sqlite3_open(path_.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE big (id INTEGER, name VARCHAR(30), amount DOUBLE)", nullptr,
                 nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO big VALUES (?, ?, ?)", -1, &st, nullptr);
    for (int i = 0; i < kRows; ++i) {
      std::string name = "patient " + std::to_string(i);
      sqlite3_bind_int(st, 1, i);
      // SQLITE_TRANSIENT makes SQLite copy the text, since name is destroyed at the end of each
      // loop pass.
      sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(st, 3, i * 0.25);
      sqlite3_step(st);
      // Reset lets the statement run again; the next pass overwrites all three bindings.
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  const std::string& path() const { return path_; }

 private:
  orva::platform::testing::TempDirForTests dir_;
  std::string path_;
};

// Built on the first call; every benchmark calls it before its timed loop, so the million-row
// build is never timed.
const BigTable& Table() {
  static const BigTable table;
  return table;
}

void BM_Sqlite3Direct(benchmark::State& state) {
  sqlite3* db = nullptr;
  // Opened read-only once; every iteration reuses this handle.
  sqlite3_open_v2(Table().path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  int64_t rows = 0;
  for (auto _ : state) {
    sqlite3_stmt* st = nullptr;
    // Preparing per iteration restarts the read, so every iteration walks the whole table.
    sqlite3_prepare_v2(db, kSelect, -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_int(st, 0));
      benchmark::DoNotOptimize(sqlite3_column_text(st, 1));
      benchmark::DoNotOptimize(sqlite3_column_double(st, 2));
      ++rows;
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  // rows totals all iterations; kIsRate divides that by total time, wall time here since the
  // benchmarks use real time: 3 iterations of 1,000,000 rows in 1.5 s give 2,000,000 rows/s.
  state.SetItemsProcessed(rows);
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

// The connection is opened once outside timing; each iteration opens a new dataset and reads every
// field of every row, so the cost measured is the data layer's per-cell work.
void ReadThroughDataset(benchmark::State& state, const std::string& connection_string) {
  std::shared_ptr<orva::data::Connection> conn(orva::data::OpenConnection(connection_string));
  int64_t rows = 0;
  for (auto _ : state) {
    orva::data::Dataset ds(conn, kSelect);
    ds.Open();
    for (; !ds.Eof(); ds.Next()) {
      for (int i = 0; i < ds.FieldCount(); ++i) benchmark::DoNotOptimize(ds.Fields(i).Value());
      ++rows;
    }
  }
  state.SetItemsProcessed(rows);
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

void BM_DbxDataset(benchmark::State& state) {
  ReadThroughDataset(state, "DBX?Database=" + Table().path() + ";");
}

void BM_AdoSqliteOdbcDataset(benchmark::State& state) {
  ReadThroughDataset(state,
                     "ADO?AuxDriver=MSDASQL;Driver=SQLite3;Database=" + Table().path() + ";");
}

// The limit of the ODBC driver: blocks of rows into bound columns, texts
// as UTF-16 as the data layer reads them, nothing else done per cell.
void BM_RawOdbcBlockLoop(benchmark::State& state) {
  constexpr SQLULEN kBlock = 1000;
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  std::string cs = "Driver=SQLite3;Database=" + Table().path() + ";";
  // The connection is made without any dialog; if it fails, the benchmark reports the error and
  // returns before timing.
  if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(cs.data()), SQL_NTS,
                                      nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT))) {
    state.SkipWithError("the SQLite ODBC driver is not installed");
    return;
  }
  std::vector<SQLBIGINT> ids(kBlock);
  // 31 wide characters per row, the 30 of VARCHAR(30) plus a terminator; SQLBindCol is given this
  // width in bytes as each row's stride.
  std::vector<SQLWCHAR> names(kBlock * 31);
  std::vector<double> amounts(kBlock);
  // One indicator block per column, each kBlock entries, laid end to end: column 1 at offset 0,
  // column 2 at kBlock, column 3 at 2 × kBlock.
  std::vector<SQLLEN> ind(3 * kBlock);
  SQLULEN fetched = 0;
  int64_t rows = 0;
  for (auto _ : state) {
    SQLHSTMT st = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    // With a 1000-row array each SQLFetch fills up to 1000 rows into the column arrays and writes
    // the true count to fetched; 1,000,000 rows take 1000 full fetches, and then SQL_NO_DATA ends
    // the loop.
    SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kBlock), 0);
    SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(const_cast<char*>(kSelect)), SQL_NTS);
    // The bindings belong to the statement handle, so they are set again for every new handle.
    SQLBindCol(st, 1, SQL_C_SBIGINT, ids.data(), sizeof(SQLBIGINT), ind.data());
    SQLBindCol(st, 2, SQL_C_WCHAR, names.data(), 31 * sizeof(SQLWCHAR), ind.data() + kBlock);
    SQLBindCol(st, 3, SQL_C_DOUBLE, amounts.data(), sizeof(double), ind.data() + 2 * kBlock);
    while (SQL_SUCCEEDED(SQLFetch(st))) {
      for (SQLULEN r = 0; r < fetched; ++r) {
        benchmark::DoNotOptimize(ids[r]);
        // The first character of row r's text, at r × 31 in the names array.
        benchmark::DoNotOptimize(names[r * 31]);
        benchmark::DoNotOptimize(amounts[r]);
      }
      rows += static_cast<int64_t>(fetched);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
  }
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  state.SetItemsProcessed(rows);
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The PostgreSQL test server over ODBC; empty without one.
std::string PostgresConnectionString() {
  // Host and port are required; a missing database or user name yields an empty value in the
  // string.
  if (Env("ORVA_PG_HOST").empty() || Env("ORVA_PG_PORT").empty()) return {};
  return "ADO?AuxDriver=MSDASQL;Driver=PostgreSQL Unicode;Server=" + Env("ORVA_PG_HOST") +
         ";Port=" + Env("ORVA_PG_PORT") + ";Database=" + Env("ORVA_PG_DB") +
         ";UserID=" + Env("ORVA_PG_USER") + ";Password=;";
}

// A pooled connection taken and a one-row query read on it, as a call does.
void BM_PooledSmallQuery(benchmark::State& state) {
  const std::string cs = PostgresConnectionString();
  if (cs.empty()) return state.SkipWithError("no PostgreSQL test server (ORVA_PG_HOST unset)");
  orva::data::ConnectionManager pool(orva::platform::Env::Default());
  pool.AddConnectionDefinition({"Pg", cs, "", true});
  // One connection is taken and dropped before the loop, so the cost of opening it for the first
  // time falls outside the timing.
  pool.NewConnection("Pg").reset();
  for (auto _ : state) {
    // Each iteration takes a connection from the pool by name, runs the query and reads its single
    // value.
    orva::data::Dataset ds(pool.NewConnection("Pg"), "SELECT 42");
    ds.Open();
    benchmark::DoNotOptimize(ds.Fields(0).Value());
  }
}

// The check of an idle pooled connection's link before it is lent.
void BM_IdleLinkCheck(benchmark::State& state) {
  const std::string cs = PostgresConnectionString();
  if (cs.empty()) return state.SkipWithError("no PostgreSQL test server (ORVA_PG_HOST unset)");
  std::shared_ptr<orva::data::Connection> conn(orva::data::OpenConnection(cs));
  // The check is repeated on one connection opened before the loop, so only the check itself is
  // timed.
  for (auto _ : state) benchmark::DoNotOptimize(orva::data::LinkAnswers(conn));
}

// Real time is reported, not this thread's CPU time, and every name gains "/real_time", the form
// used in the ratio table below.
BENCHMARK(BM_RawOdbcBlockLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sqlite3Direct)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DbxDataset)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AdoSqliteOdbcDataset)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PooledSmallQuery)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_IdleLinkCheck)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Each ratio is the references' summed time over the subject's, so 0.8 asks the data layer to
  // reach 80% of the raw loop's speed; a 0.0 limit is always met and is only shown for reference;
  // the last ratio, marked at most, is check time over query time: 300 µs against 250 µs gives
  // 1.2, within 1.5.
  return orva::bench::RunWithRatios(argc, argv,
                                    {{"data layer over ODBC vs plain ODBC block loop",
                                      "BM_AdoSqliteOdbcDataset/real_time",
                                      {"BM_RawOdbcBlockLoop/real_time"},
                                      0.8},
                                     {"plain ODBC block loop vs sqlite3 directly (for reference)",
                                      "BM_RawOdbcBlockLoop/real_time",
                                      {"BM_Sqlite3Direct/real_time"},
                                      0.0},
                                     {"idle link check vs a small query through the pool",
                                      "BM_IdleLinkCheck/real_time",
                                      {"BM_PooledSmallQuery/real_time"},
                                      1.5,
                                      true}});
}
