// The bespoke plug-in's load: rows per second of split + load of an extract
// against a plain prepared INSERT loop of the same rows on the same database
// (SQLite over ODBC), and the splitter's MB/s against expat parsing the same
// extract with empty handlers. Prints each ratio against its limit.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bespoke/VrXMLDataSet.h"
#include "bespoke/uOrvaLoadDataThread.h"
#include "data/command.h"
#include "data/connection.h"
#include "platform/os/temp_dir_for_tests.h"

namespace {

// Each split-and-load iteration and each plain insert iteration puts this many rows into a fresh
// table, so the two rows/s counters compare the same work.
constexpr int kLoadRows = 5000;
// Rows in the large extract that both the splitter and expat read from one file.
constexpr int kSplitRows = 200000;
// kGuid names the .bdx file (see Bdx()) and is the GUID attribute of the load's request, so the
// two must agree; kSet appears both as the extract's DatasetID and as the request's DATASETNAME.
const char kGuid[] = "{5A6B7C8D-9E0F-4A1B-8C2D-3E4F5A6B7C8D}";
const char kSet[] = "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}";

// One row with the four fields that Extract declares; NAME holds an escaped ampersand and a byte
// above 0x7F, so parsing meets an entity and an 8-bit character in every row.
std::string Row(int i) {
  return "<ROW><FIELDS><FIELD N=\"PATID\" V=\"" + std::to_string(i) +
         "\"/><FIELD N=\"NAME\" V=\"patient &amp; " + std::to_string(i) +
         " \xA3\"/><FIELD N=\"SEEN\" V=\"2024-03-01 09:30\"/><FIELD N=\"AMOUNT\" V=\"" +
         std::to_string(i * 0.25) + "\"/></FIELDS></ROW>\n";
}

// The metadata block declares the four fields, then one newline-ended row per index from 0 to rows
// - 1, then the closing tags.
std::string Extract(int rows) {
  std::string s = std::string("<EXTRACT><DATAPACKET DatasetID=\"") + kSet +
                  "\"><METADATA><FIELDDEFS>"
                  "<FIELDDEF FIELDNAME=\"PATID\" fieldtype=\"i4\"/>"
                  "<FIELDDEF FIELDNAME=\"NAME\" fieldtype=\"string\" WIDTH=\"40\"/>"
                  "<FIELDDEF FIELDNAME=\"SEEN\" fieldtype=\"dateTime\"/>"
                  "<FIELDDEF FIELDNAME=\"AMOUNT\" fieldtype=\"r8\"/>"
                  "</FIELDDEFS><PARAMS/></METADATA><ROWDATA>\n";
  for (int i = 0; i < rows; ++i) s += Row(i);
  return s + "</ROWDATA></DATAPACKET></EXTRACT>\n";
}

// A private folder for the run, removed at exit; in memory where the system
// has such a folder, so that the database's syncs do not hide the load's cost.
const orva::platform::testing::TempDirForTests& Dir() {
  // Static local: made on the first call and destroyed at exit, which removes the folder; it falls
  // back to the system temp path when /dev/shm is not a directory.
  static const orva::platform::testing::TempDirForTests dir(
      std::filesystem::is_directory("/dev/shm") ? std::string("/dev/shm")
                                                : std::filesystem::temp_directory_path().string());
  return dir;
}

void WriteFile(const std::string& path, const std::string& text) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // any later read of the file.
  std::ofstream(path, std::ios::binary) << text;
}

std::string Bdx() {
  return Dir().path() + "/" + kGuid + ".bdx";
}
std::string Db() {
  // Both load benchmarks use this one string, so they write to the same database file in the run's
  // folder.
  return "ADO?AuxDriver=MSDASQL;Driver=SQLite3;Database=" + Dir().path() + "/bench.db;";
}

// Dropping and recreating gives every iteration an empty PATIENTS table; the connection is
// returned for callers that insert through it.
std::shared_ptr<orva::data::Connection> FreshTable() {
  std::shared_ptr<orva::data::Connection> c(orva::data::OpenConnection(Db()));
  orva::data::Command(c, "DROP TABLE IF EXISTS PATIENTS").Execute();
  orva::data::Command(c,
                      "CREATE TABLE PATIENTS (PATID INTEGER, NAME VARCHAR(40), SEEN TIMESTAMP, "
                      "AMOUNT DOUBLE)")
      .Execute();
  return c;
}

void BM_SplitAndLoad(benchmark::State& state) {
  const std::string extract = Extract(kLoadRows);
  for (auto _ : state) {
    state.PauseTiming();
    // The returned connection is dropped at once; only the table reset matters here.
    FreshTable();
    // The extract is rewritten while timing is paused, so file writing is not counted against the
    // load.
    WriteFile(Bdx(), extract);
    state.ResumeTiming();
    orva::bespoke::TOrvaLoadDataThread load;
    load.RequestText = std::string("<BESPOKEDATA GUID=\"") + kGuid +
                       "\"><DATASETS><DATASET DATASETNAME=\"" + kSet +
                       "\" TARGETTABLE=\"PATIENTS\"/></DATASETS></BESPOKEDATA>";
    load.OutputFolder = Dir().path();
    load.ConnectionString = Db();
    load.Execute();
    // On an error message the run is marked failed with that text.
    if (!load.ErrorText().empty()) state.SkipWithError(load.ErrorText().c_str());
  }
  // kIsIterationInvariantRate multiplies the value by the iteration count and divides by elapsed
  // time: 3 iterations taking 1.5 s in all give 5000 × 3 / 1.5 = 10000 rows/s.
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kLoadRows),
                                                benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PlainInsertLoop(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto c = FreshTable();
    state.ResumeTiming();
    // One prepared command, reused for every row; only the parameter values change between
    // executions.
    orva::data::Command insert(
        c, "INSERT INTO PATIENTS (PATID,NAME,SEEN,AMOUNT) VALUES ( :p0, :p1, :p2, :p3) ");
    for (int i = 0; i < kLoadRows; ++i) {
      insert.params()[0].SetValue(orva::Variant(i));
      insert.params()[1].SetValue(orva::Variant("patient & " + std::to_string(i) + " \xA3"));
      insert.params()[2].SetValue(orva::Variant::Date(45352.395833));
      insert.params()[3].SetValue(orva::Variant(i * 0.25));
      insert.Execute();
    }
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kLoadRows),
                                                benchmark::Counter::kIsIterationInvariantRate);
}

// Built and written to big.bdx once, on first call; both parse benchmarks call it before their
// loops, so the file exists before any timed iteration.
const std::string& BigExtract() {
  static const std::string text = [] {
    std::string t = Extract(kSplitRows);
    WriteFile(Dir().path() + "/big.bdx", t);
    return t;
  }();
  return text;
}

void BM_Splitter(benchmark::State& state) {
  const double bytes = static_cast<double>(BigExtract().size());
  for (auto _ : state) {
    orva::bespoke::TVrDataSetParser parser;
    // A new parser per iteration, so no state carries over between runs.
    if (!parser.VarnelExtractXMLToMIDASXMLCollection(Dir().path() + "/big.bdx"))
      state.SkipWithError("split failed");
  }
  state.counters["MB/s"] =
      benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Empty handlers leave expat doing only tokenising, as the baseline for the splitter.
void XMLCALL NoStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL NoEnd(void*, const XML_Char*) {}

void BM_ExpatAlone(benchmark::State& state) {
  const std::string path = Dir().path() + "/big.bdx";
  const double bytes = static_cast<double>(BigExtract().size());
  for (auto _ : state) {
    // Reads the file in the same 64 KiB pieces as the splitter.
    FILE* in = std::fopen(path.c_str(), "rb");
    XML_Parser p = XML_ParserCreate("ISO-8859-1");
    XML_SetElementHandler(p, NoStart, NoEnd);
    for (bool last = false; !last;) {
      // expat hands out its own buffer, so fread fills it directly and XML_ParseBuffer avoids a
      // copy.
      void* buf = XML_GetBuffer(p, 1 << 16);
      const size_t n = std::fread(buf, 1, 1 << 16, in);
      // A zero-byte read marks the final call, which passes isFinal with no new data and lets
      // expat check that the document ended.
      last = n == 0;
      if (XML_ParseBuffer(p, static_cast<int>(n), last) != XML_STATUS_OK) {
        state.SkipWithError("expat failed");
        break;
      }
    }
    XML_ParserFree(p);
    std::fclose(in);
  }
  state.counters["MB/s"] =
      benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// A fixed iteration count makes the reported name end in "/iterations:3", the form main looks up.
BENCHMARK(BM_SplitAndLoad)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainInsertLoop)->Unit(benchmark::kMillisecond)->Iterations(3);
// No fixed iteration count, so these names are reported bare.
BENCHMARK(BM_Splitter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpatAlone)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's rate counter for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Each benchmark here sets exactly one counter, so the map ends up holding that counter's value
  // under the benchmark's reported name.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      for (const auto& [name, counter] : r.counters) rates[r.benchmark_name()] = counter.value;
    }
  }
  std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  struct Ratio {
    const char* what;
    const char* measured;
    const char* baseline;
    double limit;  // the lowest acceptable measured/baseline
  };
  // Both sides are rates, so higher is better: 7000 rows/s against 10000 gives 0.70, which just
  // meets the 0.7 limit.
  const Ratio ratios[] = {
      {"split + load rows/s against a plain prepared INSERT loop", "BM_SplitAndLoad/iterations:3",
       "BM_PlainInsertLoop/iterations:3", 0.7},
      {"splitter MB/s against expat parsing alone", "BM_Splitter", "BM_ExpatAlone", 0.5},
  };
  for (const Ratio& r : ratios) {
    const auto m = reporter.rates.find(r.measured), b = reporter.rates.find(r.baseline);
    // A ratio is skipped when either benchmark was filtered out of the run or the baseline is
    // zero, which also avoids dividing by zero.
    if (m == reporter.rates.end() || b == reporter.rates.end() || b->second <= 0) continue;
    const double ratio = m->second / b->second;
    std::printf("%s: %.2f (limit %.2f) %s\n", r.what, ratio, r.limit,
                ratio >= r.limit ? "ok" : "BELOW LIMIT");
  }
  benchmark::Shutdown();
  return 0;
}
