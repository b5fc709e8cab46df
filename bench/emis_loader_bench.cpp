// Rows per second of the search-result loader into SQLite over ODBC, against
// a plain prepared INSERT loop over the same rows on the same kind of
// connection (both without syncing each commit to disk); prints the ratio
// beside its limit.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "data/command.h"
#include "data/connection.h"
#include "emis/plugin/LoadDataThread.h"

namespace {

constexpr int kRows = 5000;
// The loader builds and runs one statement per row; it should keep at least
// this share of the speed of a prepared statement with parameters.
constexpr double kRatioLimit = 0.3;

std::string Value(int row, int col) {
  return "v" + std::to_string(row) + "_" + std::to_string(col);
}

std::string Document() {
  std::string doc =
      "<ResponseDocument><ReportID><GUID>{B}</GUID><Name>bench</Name></ReportID>"
      "<ColumnInformation>";
  for (int c = 1; c <= 3; ++c) {
    doc += "<Column><ID>" + std::to_string(c) + "</ID><Header>C" + std::to_string(c) +
           "</Header></Column>";
  }
  doc += "</ColumnInformation><Rows>";
  for (int r = 0; r < kRows; ++r) {
    doc += "<Row>";
    for (int c = 1; c <= 3; ++c) {
      doc += "<Col><ID>" + std::to_string(c) + "</ID><Val>" + Value(r, c) + "</Val></Col>";
    }
    doc += "</Row>";
  }
  return doc + "</Rows></ResponseDocument>";
}

// A fresh database with the target table, removed afterwards.
class Target {
 public:
  Target() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orva-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    connection_ = orva::data::OpenConnection(
        "ADO?AuxDriver=MSDASQL;Driver=SQLite3;Database=" + dir_ + "/t.db;SyncPragma=off;");
    orva::data::Command(connection_,
                        "CREATE TABLE T (C1 VARCHAR(20), C2 VARCHAR(20), C3 VARCHAR(20))")
        .Execute();
  }
  ~Target() {
    connection_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::shared_ptr<orva::data::Connection>& connection() const { return connection_; }

 private:
  std::string dir_;
  std::shared_ptr<orva::data::Connection> connection_;
};

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void BM_LoaderAgainstPreparedInsert(benchmark::State& state) {
  const std::string doc = Document();
  double loader_seconds = 0, plain_seconds = 0;
  int64_t rows = 0;
  for (auto _ : state) {
    {
      Target target;
      orva::emis::plugin::TLoadDataThread loader;
      loader.Document = doc;
      loader.Datasets = {{"{B}", "T"}};
      loader.Interface = 2;
      loader.Connection = target.connection();
      auto start = std::chrono::steady_clock::now();
      loader.Execute();
      loader_seconds += Seconds(std::chrono::steady_clock::now() - start);
      if (!loader.ErrorText().empty()) {
        state.SkipWithError(loader.ErrorText().c_str());
        return;
      }
    }
    {
      Target target;
      orva::data::Command insert(target.connection(),
                                 "INSERT INTO T (C1, C2, C3) VALUES (:a, :b, :c)");
      auto start = std::chrono::steady_clock::now();
      for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < 3; ++c) insert.params()[c].SetValue(orva::Variant(Value(r, c + 1)));
        insert.Execute();
      }
      plain_seconds += Seconds(std::chrono::steady_clock::now() - start);
    }
    rows += kRows;
  }
  const double loader_rate = rows / loader_seconds, plain_rate = rows / plain_seconds;
  state.counters["loader rows/s"] = loader_rate;
  state.counters["prepared rows/s"] = plain_rate;
  state.counters["ratio"] = loader_rate / plain_rate;
  state.counters["ratio limit"] = kRatioLimit;
  state.SetLabel(loader_rate / plain_rate >= kRatioLimit ? "within limit" : "BELOW LIMIT");
}

BENCHMARK(BM_LoaderAgainstPreparedInsert)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
