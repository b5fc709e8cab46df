// Rows per second reading a 1,000,000-row SQLite table through each driver
// that reaches it ("DBX" natively, "ADO" over the SQLite ODBC driver), against
// the sqlite3 library read directly, in the same run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "data/connection.h"
#include "data/dataset.h"

namespace {

constexpr int kRows = 1000000;
constexpr const char* kSelect = "SELECT id, name, amount FROM big";

// The table, made once per run in a private folder and removed at exit.
class BigTable {
 public:
  BigTable() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orva-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    path_ = dir_ + "/big.db";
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
      sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(st, 3, i * 0.25);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  ~BigTable() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};

const BigTable& Table() {
  static const BigTable table;
  return table;
}

void BM_Sqlite3Direct(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(Table().path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  int64_t rows = 0;
  for (auto _ : state) {
    sqlite3_stmt* st = nullptr;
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
  state.SetItemsProcessed(rows);
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}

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

BENCHMARK(BM_Sqlite3Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DbxDataset)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdoSqliteOdbcDataset)->Unit(benchmark::kMillisecond);

}  // namespace
