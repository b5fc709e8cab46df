// The data service end to end over HTTP on localhost, against its own
// pipeline run stage by stage in the same process (for a small answer and
// two large ones), CheckConnection round
// trips against a bare Beast HTTP echo server, and four large calls at once
// against one; then the service's peak memory for a 1,000,000-row answer, in
// a child process of its own.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_report.h"
#include "data/command.h"
#include "data/connection.h"
#include "data/dataset.h"
#include "data/dataset_stream.h"
#include "dataservice/fServerDataModule.h"
#include "dataservice/rpc/service_proxy.h"
#include "platform/http/http_client_channel.h"
#include "platform/os/temp_dir_for_tests.h"
#include "wire/dastream/da_bin_adapter.h"
#include "wire/dastream/dataset_stream_reader.h"
#include "wire/ro_bin_message.h"
#include "wire/uROEncryption.h"
#include "wire/zlib_stream.h"

namespace orva {
namespace {

constexpr int kTableRows = 1000000;
constexpr char kKey[] = "0A1B2C3D";
constexpr int kMaxRequestMiB = 256;

std::string Select(int64_t rows) {
  return "SELECT ID, NAME, AMOUNT, BORN, CODE FROM R LIMIT " + std::to_string(rows);
}

wire::TROEncryption Envelope() {
  wire::TROEncryption e;
  e.EncryptionMethod = wire::tetBlowfish;
  e.EncryptionSendKey = e.EncryptionRecvKey = kKey;
  e.UseCompression = true;
  return e;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

// The test servers' PostgreSQL, when they run (scripts/test-servers.sh).
bool HavePostgres() {
  return !Env("ORVA_PG_HOST").empty() && !Env("ORVA_PG_PORT").empty();
}

// psql against the test server, its output discarded; false when it fails.
bool Psql(const std::string& args) {
  const std::string cmd = "psql -X -q -h " + Env("ORVA_PG_HOST") + " -p " + Env("ORVA_PG_PORT") +
                          " -U " + Env("ORVA_PG_USER") + " -d " + Env("ORVA_PG_DB") + " " + args +
                          " > /dev/null";
  return std::system(cmd.c_str()) == 0;
}

constexpr char kPgSelect[] = "SELECT ID, NAME, AMOUNT, BORN FROM R4";

// A settings folder for a service reading db (Main over the SQLite ODBC
// driver, Lite natively) and, when it runs, the test PostgreSQL (Pg, over
// the Unicode psqlODBC driver).
void WriteSettings(const std::filesystem::path& dir, const std::string& db) {
  std::filesystem::create_directories(dir);
  std::string pg;
  if (HavePostgres()) {
    pg = "[Pg]\r\nConnectionString=ADO?AuxDriver=MSDASQL;Driver=PostgreSQL Unicode;Server=" +
         Env("ORVA_PG_HOST") + ";Port=" + Env("ORVA_PG_PORT") + ";Database=" + Env("ORVA_PG_DB") +
         ";UserID=" + Env("ORVA_PG_USER") + ";Password=;\r\n";
  }
  std::ofstream(dir / "OrvaDataServer.INI")
      << "[Databases]\r\nCount=" << (pg.empty() ? 2 : 3)
      << "\r\n1=Main\r\n2=Lite\r\n3=Pg\r\n[Main]\r\nConnectionString=ADO?"
         "AuxDriver=MSDASQL;Driver=SQLite3;StepAPI=1;Database="
      << db << ";\r\n[Lite]\r\nConnectionString=DBX?Database=" << db << ";\r\n"
      << pg << "[Server]\r\nLogFile=" << (dir / "log.csl").string()
      << "\r\nMaxRequestSizeMB=" << kMaxRequestMiB << "\r\n[Security]\r\nMessageKey=" << kKey
      << "\r\n";
  std::ofstream(dir / "VarnelLogging.ini") << "[Logging]\r\nLevel=1\r\n";
}

std::unique_ptr<dataservice::TServerDataModule> StartService(const std::filesystem::path& dir) {
  setenv("ORVA_WINDIR", dir.c_str(), 1);
  dataservice::TServerDataModule::Options opts;
  opts.port = 0;
  opts.bind_address = "127.0.0.1";
  return std::make_unique<dataservice::TServerDataModule>(platform::Env::Default(), opts);
}

std::string UrlOf(int port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/Bin";
}

// A five-column table of 1,000,000 rows, made once per run.
struct Database {
  platform::testing::TempDirForTests dir;
  std::string db;

  Database() {
    db = dir / "bench.db";
    std::shared_ptr<data::Connection> c = data::OpenConnection("DBX?Database=" + db + ";");
    data::Command(c,
                  "CREATE TABLE R (ID INTEGER, NAME VARCHAR(40), AMOUNT FLOAT, BORN TIMESTAMP, "
                  "CODE VARCHAR(10))")
        .Execute();
    c->BeginTransaction();
    data::Command ins(c, "INSERT INTO R VALUES (:a, :b, :c, :d, :e)");
    for (int i = 0; i < kTableRows; ++i) {
      ins.params()[0].SetValue(Variant(i));
      ins.params()[1].SetValue(Variant("patient name " + std::to_string(i % 977)));
      ins.params()[2].SetValue(Variant(i * 1.5));
      ins.params()[3].SetValue(Variant("2020-0" + std::to_string(1 + i % 9) + "-1" +
                                       std::to_string(i % 10) + " 10:20:30"));
      ins.params()[4].SetValue(Variant("C" + std::to_string(i % 26)));
      ins.Execute();
    }
    c->CommitTransaction();
  }
};

Database& Db() {
  static Database* d = new Database();
  return *d;
}

struct Service {
  std::unique_ptr<dataservice::TServerDataModule> module;
  std::string url;
  Service() {
    WriteSettings(Db().dir / "service", Db().db);
    module = StartService(Db().dir / "service");
    url = UrlOf(module->ROServer().port());
  }
};

Service& Svc() {
  static Service* s = new Service();
  return *s;
}

std::string AdoConnection() {
  return "ADO?AuxDriver=MSDASQL;Driver=SQLite3;StepAPI=1;Database=" + Db().db + ";";
}

// Driver fetch and stream encoding, as the service runs them.
std::string FetchAndEncode(const std::shared_ptr<data::Connection>& conn, int64_t rows) {
  data::Dataset ds(conn, Select(rows));
  ds.Open();
  data::DatasetStreamAdapter source(ds);
  wire::Binary out;
  wire::dastream::TDABINAdapter().WriteDatasetToStream(
      out, source, wire::dastream::woRows | wire::dastream::woSchema, -1);
  return out.Release();
}

// The stages past the fetch, each on what the one before gives.
std::string CompressBody(const std::string& stream) {
  wire::MemoryStream out;
  wire::ZCompress(stream, -1, out);
  return out.Release();
}

std::string Wrap(const std::string& body) {
  wire::MemoryStream src(body);
  wire::MemoryStream env;
  wire::PackStream(src, env, kKey, true, wire::tetBlowfish, "");
  return env.Release();
}

size_t ClientDecode(const std::string& envelope) {
  wire::MemoryStream env(envelope);
  wire::MemoryStream body;
  wire::UnpackStream(env, body, kKey, "");
  wire::MemoryStream stream;
  // The size hint the client's message reader gives: six times the body.
  wire::ZDecompress(body.View(), stream, static_cast<size_t>(-1), body.Size() * 6);
  return wire::dastream::ReadDatasetStream(stream)->Rows().size();
}

// What each stage takes as input, made once per row count.
struct StageInputs {
  std::string stream;    // the dataset stream
  std::string body;      // the stream compressed as a message body
  std::string envelope;  // the body wrapped at level 9 and enciphered
};

const StageInputs& Inputs(int64_t rows) {
  static std::map<int64_t, StageInputs> cache;
  auto it = cache.find(rows);
  if (it != cache.end()) return it->second;
  StageInputs in;
  std::shared_ptr<data::Connection> conn = data::OpenConnection(AdoConnection());
  in.stream = FetchAndEncode(conn, rows);
  in.body = CompressBody(in.stream);
  in.envelope = Wrap(in.body);
  return cache.emplace(rows, std::move(in)).first->second;
}

// A bare Beast HTTP server: echoes each request body, or answers "/big" with
// a fixed reply. One thread per connection, connections kept alive.
class EchoServer {
 public:
  EchoServer() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    port_ = acceptor_.local_endpoint().port();
    std::thread([this] {
      for (;;) {
        boost::asio::ip::tcp::socket s(io_);
        boost::system::error_code ec;
        acceptor_.accept(s, ec);
        if (ec) return;
        std::thread([this, sock = std::move(s)]() mutable { Serve(std::move(sock)); }).detach();
      }
    }).detach();
  }
  void SetBig(std::string big) { big_ = std::move(big); }
  int port() const { return port_; }

 private:
  void Serve(boost::asio::ip::tcp::socket s) {
    namespace http = boost::beast::http;
    boost::beast::flat_buffer buf;
    for (;;) {
      http::request<http::string_body> req;
      boost::beast::error_code ec;
      http::read(s, buf, req, ec);
      if (ec) return;
      if (req.target() == "/big") {
        http::response<http::span_body<const char>> res{http::status::ok, req.version()};
        res.set(http::field::content_type, "application/octet-stream");
        res.keep_alive(req.keep_alive());
        res.body() = boost::beast::span<const char>(big_.data(), big_.size());
        res.prepare_payload();
        http::write(s, res, ec);
      } else {
        http::response<http::string_body> res{http::status::ok, req.version()};
        res.set(http::field::content_type, "application/octet-stream");
        res.keep_alive(req.keep_alive());
        res.body() = std::move(req.body());
        res.prepare_payload();
        http::write(s, res, ec);
      }
      if (ec || !req.keep_alive()) return;
    }
  }

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::string big_;
  int port_ = 0;
};

EchoServer& Echo() {
  static EchoServer* e = new EchoServer();
  return *e;
}

void SetRows(benchmark::State& state, int64_t rows) {
  state.SetItemsProcessed(state.iterations() * rows);
}

// GetDataAndSchema of the database named name (Main: the default settings,
// ADO through the SQLite ODBC driver; Lite: the native SQLite connection).
void GetDataAndSchemaOf(benchmark::State& state, const char* name) {
  const int64_t rows = state.range(0);
  dataservice::rpc::TOrvaDataservice_Proxy proxy(Svc().url, Envelope());
  const std::string sql = Select(rows);
  for (auto _ : state) {
    dataservice::rpc::BinaryPtr b = proxy.GetDataAndSchema(name, sql, -1);
    auto ds = wire::dastream::ReadDatasetStream(*b);
    if (static_cast<int64_t>(ds->Rows().size()) != rows) state.SkipWithError("wrong row count");
  }
  SetRows(state, rows);
}

void BM_GetDataAndSchema(benchmark::State& state) {
  GetDataAndSchemaOf(state, "Main");
}

// 1,000,000 rows x 4 columns on the test PostgreSQL: made once, then read by
// psql (text and binary COPY) and by GetDataAndSchema over psqlODBC.
bool PgTable() {
  static const bool made = Psql(
      "-c \"CREATE TABLE IF NOT EXISTS R4 AS SELECT g AS ID, 'patient name ' || (g % 977) "
      "AS NAME, g * 1.5 AS AMOUNT, timestamp '2020-01-01 10:20:30' + g * interval '1 minute' "
      "AS BORN FROM generate_series(1, 1000000) g\"");
  return made;
}

void BM_PsqlRead(benchmark::State& state) {
  if (!PgTable()) return state.SkipWithError("no test table");
  for (auto _ : state) {
    if (!Psql(std::string("-At -c \"") + kPgSelect + "\"")) state.SkipWithError("psql failed");
  }
}

void BM_PsqlCopyBinary(benchmark::State& state) {
  if (!PgTable()) return state.SkipWithError("no test table");
  for (auto _ : state) {
    if (!Psql(std::string("-c \"COPY (") + kPgSelect + ") TO STDOUT (FORMAT binary)\"")) {
      state.SkipWithError("psql failed");
    }
  }
}

void BM_GetDataAndSchemaPg(benchmark::State& state) {
  if (!PgTable()) return state.SkipWithError("no test table");
  dataservice::rpc::TOrvaDataservice_Proxy proxy(Svc().url, Envelope());
  for (auto _ : state) {
    dataservice::rpc::BinaryPtr b = proxy.GetDataAndSchema("Pg", kPgSelect, -1);
    if (wire::dastream::ReadDatasetStream(*b)->Rows().size() != 1000000) {
      state.SkipWithError("wrong row count");
    }
  }
}
void BM_GetDataAndSchemaDbx(benchmark::State& state) {
  GetDataAndSchemaOf(state, "Lite");
}

// The pipeline's stages, one by one: driver fetch with stream encoding, body
// compression, envelope, the HTTP round trip of a reply of that size, and
// what the client does with it.
void BM_StageFetchEncode(benchmark::State& state) {
  const int64_t rows = state.range(0);
  std::shared_ptr<data::Connection> conn = data::OpenConnection(AdoConnection());
  for (auto _ : state) benchmark::DoNotOptimize(FetchAndEncode(conn, rows).size());
  SetRows(state, rows);
}

// A client of the bare server, which answers it with reply.
std::shared_ptr<http::HttpClientChannel> EchoChannel(const std::string& reply) {
  Echo().SetBig(reply);
  return std::make_shared<http::HttpClientChannel>(
      "http://127.0.0.1:" + std::to_string(Echo().port()) + "/big");
}

void BM_StageBodyCompress(benchmark::State& state) {
  const StageInputs& in = Inputs(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(CompressBody(in.stream).size());
  state.counters["stream MB"] = static_cast<double>(in.stream.size()) / 1e6;
  state.counters["body MB"] = static_cast<double>(in.body.size()) / 1e6;
}

void BM_StageEnvelope(benchmark::State& state) {
  const StageInputs& in = Inputs(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(Wrap(in.body).size());
  state.counters["envelope MB"] = static_cast<double>(in.envelope.size()) / 1e6;
}

void BM_StageHttp(benchmark::State& state) {
  const StageInputs& in = Inputs(state.range(0));
  const auto channel = EchoChannel(in.envelope);
  for (auto _ : state) {
    http::HttpReply r = channel->Post("request");
    if (r.body.size() != in.envelope.size()) state.SkipWithError("short reply");
  }
}

void BM_StageClientDecode(benchmark::State& state) {
  const StageInputs& in = Inputs(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(ClientDecode(in.envelope));
}

// The same stages one after the other in each iteration, each on the last
// one's output, as a call runs them: no stage finds its memory as it left
// it the iteration before.
void BM_StagesInTurn(benchmark::State& state) {
  const int64_t rows = state.range(0);
  std::shared_ptr<data::Connection> conn = data::OpenConnection(AdoConnection());
  const auto channel = EchoChannel(Inputs(rows).envelope);
  for (auto _ : state) {
    const std::string envelope = Wrap(CompressBody(FetchAndEncode(conn, rows)));
    http::HttpReply r = channel->Post("request");
    if (r.body != envelope) state.SkipWithError("another reply");
    if (ClientDecode(r.body) != static_cast<size_t>(rows)) state.SkipWithError("wrong row count");
  }
}

#define STAGE(fn)                     \
  BENCHMARK(fn)                       \
      ->Arg(100000)                   \
      ->Arg(1000000)                  \
      ->Iterations(2)                 \
      ->Unit(benchmark::kMillisecond) \
      ->UseRealTime()
// A small answer (100 rows, a few kilobytes) costs little work: timed over
// many calls, it shows what each call costs beyond its stages.
#define SMALL_STAGE(fn) \
  BENCHMARK(fn)->Arg(kSmallRows)->MinTime(0.5)->Unit(benchmark::kMicrosecond)->UseRealTime()
#define STAGES(fn) \
  STAGE(fn);       \
  SMALL_STAGE(fn)
constexpr int64_t kSmallRows = 100;
STAGES(BM_GetDataAndSchema);
STAGES(BM_StageFetchEncode);
STAGES(BM_StageBodyCompress);
STAGES(BM_StageEnvelope);
STAGES(BM_StageHttp);
STAGES(BM_StageClientDecode);
SMALL_STAGE(BM_StagesInTurn);
BENCHMARK(BM_GetDataAndSchemaDbx)
    ->Arg(1000000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// As many 1,000,000-row GetDataAndSchema calls at once as the argument, each
// from a client of its own, on the database named name; the answers are
// checked outside the timing.
void BM_ConcurrentCalls(benchmark::State& state, const char* name) {
  const std::string sql = Select(kTableRows);
  std::vector<std::unique_ptr<dataservice::rpc::TOrvaDataservice_Proxy>> proxies;
  for (int64_t i = 0; i < state.range(0); ++i) {
    proxies.push_back(
        std::make_unique<dataservice::rpc::TOrvaDataservice_Proxy>(Svc().url, Envelope()));
  }
  for (auto _ : state) {
    std::vector<std::future<dataservice::rpc::BinaryPtr>> calls;
    for (auto& p : proxies) {
      calls.push_back(std::async(std::launch::async,
                                 [&p, &sql, name] { return p->GetDataAndSchema(name, sql, -1); }));
    }
    std::vector<dataservice::rpc::BinaryPtr> answers;
    for (auto& c : calls) answers.push_back(c.get());
    state.PauseTiming();
    for (auto& a : answers) {
      if (wire::dastream::ReadDatasetStream(*a)->Rows().size() != static_cast<size_t>(kTableRows)) {
        state.SkipWithError("wrong row count");
      }
      a.reset();
    }
    state.ResumeTiming();
  }
}
BENCHMARK_CAPTURE(BM_ConcurrentCalls, Main, "Main")
    ->Arg(1)
    ->Arg(4)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ConcurrentCalls, Lite, "Lite")
    ->Arg(1)
    ->Arg(4)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Round trips with N clients, each on its own connection: CheckConnection
// against the service, and an echo of a request of the same size against the
// bare server.
template <typename Call>
void RoundTrips(benchmark::State& state, Call make_call) {
  const int clients = static_cast<int>(state.range(0));
  constexpr int kCallsPerClient = 50;
  std::vector<std::function<void()>> calls;
  for (int i = 0; i < clients; ++i) calls.push_back(make_call());
  for (auto _ : state) {
    std::vector<std::future<void>> done;
    for (auto& call : calls) {
      done.push_back(std::async(std::launch::async, [&call] {
        for (int i = 0; i < kCallsPerClient; ++i) call();
      }));
    }
    for (auto& d : done) d.get();
  }
  state.SetItemsProcessed(state.iterations() * clients * kCallsPerClient);
}

void BM_CheckConnection(benchmark::State& state) {
  RoundTrips(state, [] {
    auto proxy = std::make_shared<dataservice::rpc::TOrvaDataservice_Proxy>(Svc().url, Envelope());
    return [proxy] { proxy->CheckConnection(); };
  });
}

void BM_BeastEcho(benchmark::State& state) {
  RoundTrips(state, [] {
    auto channel = std::make_shared<http::HttpClientChannel>(
        "http://127.0.0.1:" + std::to_string(Echo().port()) + "/Bin");
    // About the size of an enveloped CheckConnection request.
    return [channel] { channel->Post(std::string(120, 'r')); };
  });
}

#define CLIENTS(fn) \
  BENCHMARK(fn)->Arg(1)->Arg(8)->Arg(64)->MinTime(0.3)->Unit(benchmark::kMillisecond)->UseRealTime()
CLIENTS(BM_CheckConnection);
CLIENTS(BM_BeastEcho);

// A line of /proc/<pid>/status in kB.
long StatusKb(pid_t pid, const char* key) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key) + 1);
  }
  return -1;
}

void PrintAtMost(const char* what, double value, double limit) {
  std::printf("%-58s %8.2f %8.2f %s\n", what, value, limit,
              value <= limit ? "met (at most)" : "MISSED (at most)");
}

// A request of about 2 MB whose message body inflates to 2 GB: a binary
// message header marked compressed, the body zeros deflated, enciphered.
std::string InflatingRequest() {
  z_stream zs{};
  deflateInit2(&zs, 1, Z_DEFLATED, 15, 9, Z_RLE);
  const std::string zeros(1 << 20, '\0');
  wire::MemoryStream msg;
  wire::TBinHeader header;
  header.SetCompressed(true);
  header.WriteHeader(msg);
  std::string out(1 << 16, '\0');
  for (int i = 0; i < 2048; ++i) {
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    zs.avail_in = static_cast<uInt>(zeros.size());
    const int flush = i == 2047 ? Z_FINISH : Z_NO_FLUSH;
    do {
      zs.next_out = reinterpret_cast<Bytef*>(out.data());
      zs.avail_out = static_cast<uInt>(out.size());
      deflate(&zs, flush);
      msg.Write(out.data(), out.size() - zs.avail_out);
    } while (zs.avail_out == 0);
  }
  deflateEnd(&zs);
  wire::TROEncryption cipher_only = Envelope();
  cipher_only.UseCompression = false;
  wire::MemoryStream wrapped;
  cipher_only.Encrypt(msg, wrapped);
  return wrapped.Release();
}

// The child's peak resident set while call runs, above what it held before, in MB.
template <typename Call>
double PeakAboveNow(pid_t child, Call call) {
  const long now = StatusKb(child, "VmRSS:");
  std::ofstream(("/proc/" + std::to_string(child) + "/clear_refs").c_str()) << "5";
  call();
  return (StatusKb(child, "VmHWM:") - now) * 1024.0 / 1e6;
}

// The child's resident set 20 s after 8 calls of 1,000,000 rows at once, in
// MB, against what it held idle before them (idle_mb).
void MeasureAfterBurst(pid_t child, int port, double idle_mb) {
  constexpr int kCalls = 8;
  std::vector<std::future<void>> calls;
  for (int i = 0; i < kCalls; ++i) {
    calls.push_back(std::async(std::launch::async, [port] {
      dataservice::rpc::TOrvaDataservice_Proxy proxy(UrlOf(port), Envelope());
      proxy.GetDataAndSchema("Main", Select(kTableRows), -1);
    }));
  }
  for (auto& c : calls) c.get();
  std::this_thread::sleep_for(std::chrono::seconds(20));
  const double after = StatusKb(child, "VmRSS:") * 1024.0 / 1e6;
  const double limit = 1.5 * idle_mb + 64;
  std::printf(
      "service resident memory 20 s after %d calls of %d rows at once: %.1f MB (idle before: %.1f "
      "MB)\n",
      kCalls, kTableRows, after, idle_mb);
  PrintAtMost("resident 20 s after the burst / (1.5 x idle + 64 MB)", after / limit, 1.0);
}

// The service in a child process answers one 1,000,000-row GetDataAndSchema;
// its peak resident set above its idle one against one stream plus twice the
// compressed reply; then a burst of calls at once, and what it holds after.
// Runs before any thread exists, so the fork is safe.
void MeasurePeakMemory() {
  Database& db = Db();
  int port_pipe[2], stop_pipe[2];
  if (pipe(port_pipe) != 0 || pipe(stop_pipe) != 0) return;
  const pid_t child = fork();
  if (child == 0) {
    close(port_pipe[0]);
    close(stop_pipe[1]);
    WriteSettings(db.dir / "child", db.db);
    auto module = StartService(db.dir / "child");
    const int port = module->ROServer().port();
    if (write(port_pipe[1], &port, sizeof port) != sizeof port) _exit(1);
    char c;
    while (read(stop_pipe[0], &c, 1) > 0) {
    }
    _exit(0);
  }
  close(port_pipe[1]);
  close(stop_pipe[0]);
  int port = 0;
  if (read(port_pipe[0], &port, sizeof port) == sizeof port) {
    {
      // One small call first, so the idle figure has the service's threads and pools.
      dataservice::rpc::TOrvaDataservice_Proxy proxy(UrlOf(port), Envelope());
      proxy.GetDataAndSchema("Main", Select(10), -1);
      const double idle_mb = StatusKb(child, "VmRSS:") * 1024.0 / 1e6;
      const double used =
          PeakAboveNow(child, [&] { proxy.GetDataAndSchema("Main", Select(kTableRows), -1); });
      const StageInputs& in = Inputs(kTableRows);
      const double limit = (in.stream.size() + 2.0 * in.envelope.size()) / 1e6;
      std::printf(
          "service peak memory above idle for %d rows: %.1f MB (stream %.1f MB, reply %.1f MB)\n",
          kTableRows, used, in.stream.size() / 1e6, in.envelope.size() / 1e6);
      PrintAtMost("service peak memory above idle / (stream + 2 x reply)", used / limit, 1.2);
      const std::string inflating = InflatingRequest();
      http::HttpClientChannel channel(UrlOf(port));
      int status = 0;
      const double inflated =
          PeakAboveNow(child, [&] { status = static_cast<int>(channel.Post(inflating).status); });
      const double request_limit = kMaxRequestMiB * 1048576.0 / 1e6;
      std::printf("a %.1f MB request inflating to 2 GB: HTTP %d, peak %.1f MB above idle\n",
                  inflating.size() / 1e6, status, inflated);
      PrintAtMost("its peak memory above idle / MaxRequestSizeMB", inflated / request_limit, 1.1);
      MeasureAfterBurst(child, port, idle_mb);
    }
  }
  close(stop_pipe[1]);
  waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace orva

int main(int argc, char** argv) {
  std::vector<orva::bench::Ratio> ratios;
  for (const int64_t n : {orva::kSmallRows, int64_t{100000}, int64_t{1000000}}) {
    const std::string rows = std::to_string(n);
    const std::string r =
        "/" + rows + (n == orva::kSmallRows ? "/min_time:0.500" : "/iterations:2") + "/real_time";
    std::vector<std::string> stages;
    for (const char* s : {"BM_StageFetchEncode", "BM_StageBodyCompress", "BM_StageEnvelope",
                          "BM_StageHttp", "BM_StageClientDecode"}) {
      stages.push_back(s + r);
    }
    ratios.push_back({"GetDataAndSchema " + rows + " rows vs its stages", "BM_GetDataAndSchema" + r,
                      stages, 0.8});
  }
  // No limit: the stages one after the other in one iteration show how much
  // of what the small call costs beyond its stages run one by one is their
  // memory not being as the last iteration left it.
  const std::string small = "/" + std::to_string(orva::kSmallRows) + "/min_time:0.500/real_time";
  ratios.push_back(
      {"GetDataAndSchema " + std::to_string(orva::kSmallRows) + " rows vs its stages in turn",
       "BM_GetDataAndSchema" + small,
       {"BM_StagesInTurn" + small},
       0.0});
  // No limit: which connection to choose is the README's advice, not a target.
  ratios.push_back({"GetDataAndSchema 1000000 rows, ADO (SQLite ODBC) vs native DBX",
                    "BM_GetDataAndSchema/1000000/iterations:2/real_time",
                    {"BM_GetDataAndSchemaDbx/1000000/iterations:2/real_time"},
                    0.0});
  for (const char* db : {"Main", "Lite"}) {
    const std::string base = std::string("BM_ConcurrentCalls/") + db;
    ratios.push_back({std::string("4 concurrent GetDataAndSchema 1000000 rows vs one, ") +
                          (db == std::string("Main") ? "ADO (SQLite ODBC)" : "native DBX"),
                      base + "/4/iterations:2/real_time",
                      {base + "/1/iterations:2/real_time"},
                      2.5,
                      true});
  }
  for (const char* n : {"1", "8", "64"}) {
    const std::string r = std::string("/") + n + "/min_time:0.300/real_time";
    ratios.push_back({std::string("CheckConnection vs bare Beast echo, ") + n + " clients",
                      "BM_CheckConnection" + r,
                      {"BM_BeastEcho" + r},
                      0.5});
  }
  if (orva::HavePostgres()) {
    for (auto* b :
         {benchmark::RegisterBenchmark("BM_PsqlRead", orva::BM_PsqlRead),
          benchmark::RegisterBenchmark("BM_PsqlCopyBinary", orva::BM_PsqlCopyBinary),
          benchmark::RegisterBenchmark("BM_GetDataAndSchemaPg", orva::BM_GetDataAndSchemaPg)}) {
      b->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    ratios.push_back({"GetDataAndSchema 1000000 x 4 on PostgreSQL vs psql",
                      "BM_GetDataAndSchemaPg/iterations:2/real_time",
                      {"BM_PsqlRead/iterations:2/real_time"},
                      0.35});
  }
  bool memory = true;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--no_memory") memory = false;
  }
  if (memory) orva::MeasurePeakMemory();
  return orva::bench::RunWithRatios(argc, argv, ratios);
}
