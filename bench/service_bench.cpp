// End-to-end measurements of the data service over HTTP on localhost.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <vector>

#include "data/command.h"
#include "data/connection.h"
#include "data/dataset.h"
#include "dataservice/rpc/service_proxy.h"
#include "wire/dataset_stream_reader.h"
#include "dataservice/fServerDataModule.h"
#include "platform/temp_dir_for_tests.h"

namespace orva {
namespace {

constexpr int kRows = 100000;
constexpr char kKey[] = "0A1B2C3D";

wire::TROEncryption Envelope() {
  wire::TROEncryption e;
  e.EncryptionMethod = wire::tetBlowfish;
  e.EncryptionSendKey = e.EncryptionRecvKey = kKey;
  e.UseCompression = true;
  return e;
}

// One service with a 100,000-row table for the whole run.
struct Fixture {
  platform::testing::TempDirForTests dir;
  std::unique_ptr<dataservice::TServerDataModule> module;
  std::string db;

  Fixture() {
    db = dir / "bench.db";
    setenv("ORVA_WINDIR", dir.path().c_str(), 1);
    std::ofstream(dir / "OrvaDataServer.INI")
        << "[Databases]\r\nCount=1\r\n1=Main\r\n[Main]\r\nConnectionString=ADO?AuxDriver=MSDASQL;"
           "Driver=SQLite3;Database="
        << db << ";\r\n[Server]\r\nLogFile=" << (dir / "log.csl")
        << "\r\n[Security]\r\nMessageKey=" << kKey << "\r\n";
    std::ofstream(dir / "VarnelLogging.ini") << "[Logging]\r\nLevel=1\r\n";
    std::shared_ptr<data::Connection> c = data::OpenConnection("DBX?Database=" + db + ";");
    data::Command(c, "CREATE TABLE R (ID INTEGER, NAME VARCHAR(40), AMOUNT FLOAT)").Execute();
    c->BeginTransaction();
    data::Command ins(c, "INSERT INTO R VALUES (:a, :b, :c)");
    for (int i = 0; i < kRows; ++i) {
      ins.params()[0].SetValue(Variant(i));
      ins.params()[1].SetValue(Variant("name " + std::to_string(i)));
      ins.params()[2].SetValue(Variant(i * 1.5));
      ins.Execute();
    }
    c->CommitTransaction();
    dataservice::TServerDataModule::Options opts;
    opts.port = 0;
    opts.bind_address = "127.0.0.1";
    module = std::make_unique<dataservice::TServerDataModule>(opts);
  }
  std::string Url() const {
    return "http://127.0.0.1:" + std::to_string(module->ROServer().port()) + "/Bin";
  }
};

Fixture& F() {
  static Fixture* f = new Fixture();
  return *f;
}

void BM_GetDataAndSchema(benchmark::State& state) {
  dataservice::rpc::TOrvaDataservice_Proxy proxy(F().Url(), Envelope());
  for (auto _ : state) {
    dataservice::rpc::BinaryPtr b = proxy.GetDataAndSchema("Main", "SELECT ID, NAME, AMOUNT FROM R", -1);
    auto ds = wire::ReadDatasetStream(b->View());
    if (ds->Rows().size() != kRows) state.SkipWithError("wrong row count");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetLabel("rows/s end to end");
}
BENCHMARK(BM_GetDataAndSchema)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same rows read straight from the SQLite file through the same driver.
void BM_DirectSqliteRead(benchmark::State& state) {
  std::shared_ptr<data::Connection> c =
      data::OpenConnection("ADO?AuxDriver=MSDASQL;Driver=SQLite3;Database=" + F().db + ";");
  for (auto _ : state) {
    data::Dataset ds(c, "SELECT ID, NAME, AMOUNT FROM R");
    ds.Open();
    int n = 0;
    for (; !ds.Eof(); ds.Next()) {
      for (int i = 0; i < ds.FieldCount(); ++i) benchmark::DoNotOptimize(ds.Fields(i).Value());
      ++n;
    }
    if (n != kRows) state.SkipWithError("wrong row count");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetLabel("rows/s direct");
}
BENCHMARK(BM_DirectSqliteRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// Round trips per second with N clients, each on its own connection.
void BM_CheckConnection(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  constexpr int kCallsPerClient = 50;
  std::vector<std::unique_ptr<dataservice::rpc::TOrvaDataservice_Proxy>> proxies;
  for (int i = 0; i < clients; ++i) {
    proxies.push_back(std::make_unique<dataservice::rpc::TOrvaDataservice_Proxy>(F().Url(), Envelope()));
  }
  for (auto _ : state) {
    std::vector<std::future<void>> done;
    for (auto& p : proxies) {
      done.push_back(std::async(std::launch::async, [&p] {
        for (int i = 0; i < kCallsPerClient; ++i) p->CheckConnection();
      }));
    }
    for (auto& d : done) d.get();
  }
  state.SetItemsProcessed(state.iterations() * clients * kCallsPerClient);
  state.SetLabel("round trips/s");
}
BENCHMARK(BM_CheckConnection)
    ->Arg(1)
    ->Arg(8)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace orva
