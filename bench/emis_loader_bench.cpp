// Rows per second of the search-result loader into SQLite over ODBC, against
// a plain prepared INSERT loop over the same rows on the same kind of
// connection (both without syncing each commit to disk); prints the ratio
// beside its limit. Then the loader's peak memory for a 100 MB result,
// against the size of the result.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "data/command.h"
#include "data/connection.h"
#include "emis/plugin/DataRequest.h"
#include "emis/plugin/EMISConfig.h"
#include "emis/plugin/LoadDataThread.h"
#include "emis/plugin/uEMISDM.h"
#include "platform/automation/main_loop.h"
#include "platform/os/temp_dir_for_tests.h"

namespace {

constexpr int kRows = 5000;
// The loader builds and runs one statement per row; it should keep at least
// this share of the speed of a prepared statement with parameters.
constexpr double kRatioLimit = 0.3;
// The result the memory is measured with, and the most the load may use
// beyond what it had before the result arrived, as a multiple of its size.
constexpr size_t kLargeResultBytes = 100'000'000;
constexpr double kPeakMemoryLimit = 2.5;

std::string Value(int row, int col) {
  return "v" + std::to_string(row) + "_" + std::to_string(col);
}

// A result of three columns; rows: a fixed count, or as many as reach
// min_bytes. pad lengthens every value.
std::string Document(int rows, size_t min_bytes = 0, const std::string& pad = "") {
  std::string doc =
      "<ResponseDocument><ReportID><GUID>{B}</GUID><Name>bench</Name></ReportID>"
      "<ColumnInformation>";
  for (int c = 1; c <= 3; ++c) {
    doc += "<Column><ID>" + std::to_string(c) + "</ID><Header>C" + std::to_string(c) +
           "</Header></Column>";
  }
  doc += "</ColumnInformation><Rows>";
  if (min_bytes > 0) doc.reserve(min_bytes + 4096);
  for (int r = 0; r < rows || doc.size() < min_bytes; ++r) {
    doc += "<Row>";
    for (int c = 1; c <= 3; ++c) {
      doc += "<Col><ID>" + std::to_string(c) + "</ID><Val>" + Value(r, c) + pad + "</Val></Col>";
    }
    doc += "</Row>";
  }
  doc += "</Rows></ResponseDocument>";
  doc.shrink_to_fit();
  return doc;
}

// A fresh database with the target table, removed afterwards.
class Target {
 public:
  explicit Target(int width = 20) {
    connection_ = orva::data::OpenConnection(
        "ADO?AuxDriver=MSDASQL;Driver=SQLite3;Database=" + (dir_ / "t.db") + ";SyncPragma=off;");
    const std::string type = "VARCHAR(" + std::to_string(width) + ")";
    orva::data::Command(connection_,
                        "CREATE TABLE T (C1 " + type + ", C2 " + type + ", C3 " + type + ")")
        .Execute();
  }
  ~Target() { connection_.reset(); }
  const std::shared_ptr<orva::data::Connection>& connection() const { return connection_; }

 private:
  orva::platform::testing::TempDirForTests dir_;
  std::shared_ptr<orva::data::Connection> connection_;
};

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void BM_LoaderAgainstPreparedInsert(benchmark::State& state) {
  const std::string doc = Document(kRows);
  double loader_seconds = 0, plain_seconds = 0;
  int64_t rows = 0;
  for (auto _ : state) {
    {
      Target target;
      orva::emis::plugin::TLoadDataThread loader;
      loader.Document = doc;
      loader.Datasets = {{"{B}", "T"}};
      loader.Interface = orva::emis::plugin::DBInterface::kADO;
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

// A line of /proc/self/status in kB.
long StatusKb(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key) + 1);
  }
  return -1;
}

// The load as the driver starts it: the result handed to the data module,
// loaded on its thread, its end taken on this one. Peak resident memory
// above the figure before the result existed, over the result's size.
void BM_LoaderPeakMemory(benchmark::State& state) {
  for (auto _ : state) {
    Target target(400);
    orva::emis::plugin::TEMISConfig config;
    config.Interface = orva::emis::plugin::DBInterface::kADO;
    orva::emis::plugin::TDMEMIS dm(config);
    dm.UseConnection(target.connection());
    orva::emis::plugin::TExternalDataRequest request(config);
    request.Parse("<R><DATASETS><DATASET DATASETNAME=\"{B}\" TARGETTABLE=\"T\"/></DATASETS></R>");
    const long before_kb = StatusKb("VmRSS:");
    std::string doc = Document(0, kLargeResultBytes, std::string(300, 'p'));
    const double doc_bytes = static_cast<double>(doc.size());
    // From here the high-water mark counts from the present figure.
    std::ofstream("/proc/self/clear_refs") << "5";
    dm.LoadDataSet(std::move(doc), request);
    while (dm.LoadState == orva::common::LoadState::kLoading) {
      if (orva::automation::RunPostedWork() == 0) std::this_thread::yield();
    }
    const long peak_kb = StatusKb("VmHWM:");
    if (dm.LoadState != orva::common::LoadState::kLoaded) {
      state.SkipWithError(dm.LoadError.c_str());
      return;
    }
    const double ratio = (peak_kb - before_kb) * 1024.0 / doc_bytes;
    state.counters["result MB"] = doc_bytes / 1e6;
    state.counters["peak / result"] = ratio;
    state.counters["limit"] = kPeakMemoryLimit;
    state.SetLabel(ratio <= kPeakMemoryLimit ? "within limit (at most)" : "ABOVE LIMIT");
  }
}

BENCHMARK(BM_LoaderPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
