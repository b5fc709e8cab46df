#include "platform/http/http_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/concurrency/call_context.h"
#include "platform/concurrency/env.h"
#include "platform/concurrency/manual_clock_for_tests.h"
#include "platform/concurrency/poll_until_for_tests.h"
#include "platform/http/http_client_channel.h"
#include "platform/http/http_server_peer_for_tests.h"
#include "platform/http/raw_client_for_tests.h"

namespace orva::http {
namespace {

using namespace std::chrono_literals;
using http::testing::HttpServerPeer;
using http::testing::RawClient;
using platform::testing::PollUntil;

// Bytes of every value, NUL and high bytes among them.
std::string Bytes(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed)) & 0xff);
  return s;
}

// Raises the soft descriptor limit to at least n; false when the hard limit
// does not allow it.
bool RaiseFileLimit(rlim_t n, rlimit& saved) {
  if (getrlimit(RLIMIT_NOFILE, &saved) != 0) return false;
  if (saved.rlim_cur >= n) return true;
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < n) return false;
  rlimit raised = saved;
  raised.rlim_cur = n;
  return setrlimit(RLIMIT_NOFILE, &raised) == 0;
}

// Echoes the body; optionally holds every call until `release` many are inside.
class FakeHandler : public BinHandler {
 public:
  HttpReply HandleBin(std::string body, const std::string& client) override {
    std::unique_lock<std::mutex> lock(mu_);
    client_ = client;
    ++inside_;
    cv_.notify_all();
    if (!cv_.wait_for(lock, 30s, [this] { return inside_ >= hold_until_ || released_; })) {
      return {500, "text/plain", "never released"};
    }
    return {200, "application/binary", "echo:" + body};
  }
  void HoldUntil(int n) {
    std::lock_guard<std::mutex> lock(mu_);
    hold_until_ = n;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mu_);
    released_ = true;
    cv_.notify_all();
  }
  bool WaitInside(int n) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, 30s, [&] { return inside_ >= n; });
  }
  // The sender of the last call.
  std::string client() {
    std::lock_guard<std::mutex> lock(mu_);
    return client_;
  }

 private:
  std::mutex mu_;
  std::string client_;
  std::condition_variable cv_;
  int inside_ = 0;
  int hold_until_ = 0;
  bool released_ = false;
};

class HttpServerTest : public ::testing::Test {
 protected:
  void StartServer(HttpServerOptions opts = {}, platform::Env& env = platform::Env::Default()) {
    opts.addresses = {"127.0.0.1"};
    opts.port = 0;
    server_ = std::make_unique<HttpRpcServer>(env, opts, handler_, "<rodl/>", "<html>doc</html>");
    server_->Start();
  }
  std::string Url(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(server_->port()) + path;
  }

  FakeHandler handler_;
  std::unique_ptr<HttpRpcServer> server_;
};

TEST_F(HttpServerTest, RoutesByPath) {
  StartServer();
  struct Case {
    std::string path;
    long status;
    std::string body;
  };
  const Case cases[] = {
      {"/Bin", 200, "echo:x"},
      {"/bin", 200, "echo:x"},
      {"/Bin?q=1", 200, "echo:x"},
      {"/rodl", 200, "<rodl/>"},
      {"/Bin/rodl", 200, "<rodl/>"},
      {"/doc", 200, "<html>doc</html>"},
      {"/", 500, "500 Invalid Path"},
      {"/Binary", 500, "500 Invalid Path"},
      {"/x/rodl", 500, "500 Invalid Path"},
  };
  for (const Case& c : cases) {
    HttpClientChannel ch(Url(c.path));
    HttpReply r = ch.Post("x");
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.body, c.body) << c.path;
  }
  EXPECT_EQ(handler_.client(), "127.0.0.1");
  HttpClientChannel rodl(Url("/rodl"));
  EXPECT_EQ(rodl.Get().content_type, "text/xml; charset=utf-8");
}

// A reply goes out from the worker as far as the socket takes it at once;
// one larger than the socket's buffers is finished by the connection's I/O
// thread, and the connection serves the next request either way.
TEST_F(HttpServerTest, RepliesOfEverySizeArriveWholeOnOneConnection) {
  StartServer();
  HttpClientChannel ch(Url("/Bin"));
  const size_t sizes[] = {1, 70000, size_t{32} << 20, 0, 3};
  for (size_t size : sizes) {
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + i % 23);
    HttpReply r = ch.Post(body);
    EXPECT_EQ(r.status, 200) << size;
    EXPECT_EQ(r.body.size(), size + 5) << size;
    EXPECT_TRUE(r.body == "echo:" + body) << size;
  }
}

TEST_F(HttpServerTest, RefusesBodyAboveLimit) {
  HttpServerOptions opts;
  opts.max_request_bytes = 1000;
  StartServer(opts);
  HttpClientChannel ch(Url("/Bin"));
  EXPECT_EQ(ch.Post(std::string(1000, 'a')).status, 200);
  HttpReply r = ch.Post(std::string(1001, 'a'));
  EXPECT_EQ(r.status, 413);
  EXPECT_NE(r.body.find("1000 bytes"), std::string::npos);
}

TEST_F(HttpServerTest, ClosesStalledConnection) {
  HttpServerOptions opts;
  opts.read_timeout = 200ms;
  StartServer(opts);
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::socket s(ioc);
  s.connect({boost::asio::ip::make_address("127.0.0.1"), server_->port()});
  boost::asio::write(s, boost::asio::buffer(std::string("POST /Bin HTTP/1.1\r\nHost: x\r\n")));
  char buf[16];
  boost::system::error_code ec;
  s.read_some(boost::asio::buffer(buf), ec);  // returns once the server gives up
  EXPECT_TRUE(ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset)
      << ec.message();
}

// Connections above the cap, when none is idle, are answered 503 at once,
// whether they have sent a request, part of one or nothing, and closed: one
// that goes on sending is not kept open to the read deadline.
TEST_F(HttpServerTest, ConnectionsAboveTheCapAreTurnedAway) {
  HttpServerOptions opts;
  opts.max_connections = 2;
  opts.read_timeout = 10min;
  StartServer(opts);
  handler_.HoldUntil(1000);
  std::vector<std::future<HttpReply>> held;
  for (int i = 0; i < 2; ++i) {
    held.push_back(std::async(std::launch::async, [this, i] {
      HttpClientChannel ch(Url("/Bin"));
      return ch.Post("held" + std::to_string(i));
    }));
  }
  ASSERT_TRUE(handler_.WaitInside(2));
  const std::string sent[] = {"", "POST /Bin HTTP/1.1\r\nHost: x\r\n",
                              "POST /Bin HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nabcd"};
  constexpr int kRefused = 60;
  std::vector<std::future<std::string>> refused;
  for (int i = 0; i < kRefused; ++i) {
    refused.push_back(std::async(std::launch::async, [this, &sent, i]() -> std::string {
      RawClient c(server_->port());
      c.Send(sent[i % 3]);
      std::string reply;
      const RawClient::End first =
          c.Read(reply, 20s, "\r\n\r\n503 Service Unavailable: too many connections");
      if (reply.rfind("HTTP/1.1 503 ", 0) != 0 ||
          reply.find("Connection: close\r\n") == reply.npos) {
        return "no 503: " + reply;
      }
      if (first != RawClient::End::kTimedOut) return "";  // closed with the reply
      // A byte every 50 ms, as a client holding a connection would send.
      const bool ended = PollUntil(
          [&] {
            std::string more;
            return !c.Send("x") || c.Read(more, 50ms) != RawClient::End::kTimedOut;
          },
          20s, 0ms);
      return ended ? "" : "still open while it sends";
    }));
  }
  for (auto& f : refused) EXPECT_EQ(f.get(), "");
  handler_.Release();
  for (int i = 0; i < 2; ++i) EXPECT_EQ(held[i].get().body, "echo:held" + std::to_string(i));
  // A held call's reply can reach its client a moment before the server's
  // I/O thread counts that connection idle, so the first call after may still
  // be turned away; one soon after is served.
  std::string last;
  EXPECT_TRUE(PollUntil(
      [&] {
        HttpClientChannel ch(Url("/Bin"));
        last = ch.Post("x").body;
        return last == "echo:x";
      },
      10s))
      << last;
}

// A connection turned away at the cap reads the whole 503 whatever it sends
// after its head: its head and body in two writes, as common clients send
// them, a body larger than the socket takes at once, or the whole request
// at once. The server stops sending and drops what still comes before it
// closes, so none is reset, however many calls are turned away.
TEST_F(HttpServerTest, ConnectionsTurnedAwayReadTheWhole503) {
  HttpServerOptions opts;
  opts.max_connections = 2;
  StartServer(opts);
  handler_.HoldUntil(1000);
  std::vector<std::future<HttpReply>> held;
  for (int i = 0; i < 2; ++i) {
    held.push_back(std::async(std::launch::async, [this] {
      HttpClientChannel ch(Url("/Bin"));
      return ch.Post("held");
    }));
  }
  ASSERT_TRUE(handler_.WaitInside(2));
  const auto head = [](size_t body) {
    return "POST /Bin HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body) + "\r\n\r\n";
  };
  const std::string small(300, 'b');
  const std::string large(1u << 20, 'B');
  const struct {
    const char* what;
    std::vector<std::string> writes;
  } cases[] = {
      {"head, then body", {head(small.size()), small}},
      {"head, then a large body", {head(large.size()), large}},
      {"whole request", {head(small.size()) + small}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int call = 0; call < 60; ++call) {
      RawClient client(server_->port());
      bool sent = true;
      for (const std::string& w : c.writes) sent = client.Send(w) && sent;
      std::string reply;
      const RawClient::End end = client.Read(reply, 20s);
      ASSERT_TRUE(sent) << "call " << call << ": the server reset the connection while it sent";
      ASSERT_EQ(end, RawClient::End::kClosed) << "call " << call << ": " << reply;
      ASSERT_EQ(reply.rfind("HTTP/1.1 503 ", 0), 0u) << reply;
      ASSERT_TRUE(reply.ends_with("503 Service Unavailable: too many connections")) << reply;
    }
  }
  handler_.Release();
  for (auto& h : held) EXPECT_EQ(h.get().body, "echo:held");
}

// At the cap, connections whose request has come slowly past the bound give
// way to new ones, on the server's clock, which the test moves: slow heads
// and slow bodies alike, the slowest first, never before the bound, and
// never one that sends at the least rate, which completes its request.
TEST_F(HttpServerTest, SlowRequestsGiveWayAtTheCap) {
  const std::string steady_head = "POST /Bin HTTP/1.1\r\nHost: x\r\nContent-Length: 40000\r\n\r\n";
  const struct {
    const char* what;
    std::string sent;
  } kinds[] = {
      {"slow head", "POST /Bin HTTP/1.1\r\nHost: x\r\nX-a: b\r\n"},
      {"slow body",
       "POST /Bin HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n24 bytes of the body...."},
  };
  const auto turned_away = [&] {
    RawClient c(server_->port());
    c.Send("POST /Bin HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nq");
    std::string reply;
    c.Read(reply, 20s);
    return reply.rfind("HTTP/1.1 503 ", 0) == 0;
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.what);
    platform::testing::ManualClock clock;
    platform::Env env({.clock = &clock});
    HttpServerOptions opts;
    opts.max_connections = 4;
    opts.slow_request_after = 5s;
    opts.min_request_rate = 500;
    StartServer(opts, env);
    // 20 KB in the 10 s below: four times the least rate.
    RawClient steady(server_->port());
    ASSERT_TRUE(steady.Send(steady_head + std::string(20000, 's')));
    std::vector<RawClient> slow;
    for (int i = 0; i < 3; ++i) {
      slow.emplace_back(server_->port());
      ASSERT_TRUE(slow.back().Send(kind.sent));
    }
    const auto reading = [&](size_t n) {
      return PollUntil([&] { return HttpServerPeer::ReadingRequests(*server_) == n; }, 20s);
    };
    ASSERT_TRUE(reading(4));
    EXPECT_TRUE(turned_away()) << "a request gave way before the bound";

    clock.Advance(10s);
    // Each newcomer, a request begun, takes the place of a slow one (once
    // the one before has begun its request: an idle one would go first).
    // Which of equally slow ones goes is the server's choice.
    std::vector<RawClient> newcomers;
    std::vector<bool> gone(slow.size(), false);
    for (size_t n = 1; n <= slow.size(); ++n) {
      newcomers.emplace_back(server_->port());
      ASSERT_TRUE(newcomers.back().Send(kind.sent));
      EXPECT_TRUE(PollUntil(
          [&] {
            for (size_t i = 0; i < slow.size(); ++i) {
              if (gone[i] || slow[i].Quiet()) continue;
              std::string rest;
              gone[i] = slow[i].Read(rest, 20s) != RawClient::End::kTimedOut;
            }
            return static_cast<size_t>(std::count(gone.begin(), gone.end(), true)) >= n;
          },
          20s))
          << "a slow request stayed";
      ASSERT_TRUE(reading(4));
    }
    EXPECT_TRUE(turned_away()) << "the steady upload or a newcomer gave way";
    ASSERT_TRUE(steady.Send(std::string(20000, 't')));
    std::string reply;
    steady.Read(reply, 20s, std::string(20000, 't'));
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 ", 0), 0u) << reply.substr(0, 200);
    EXPECT_TRUE(reply.ends_with(std::string(20000, 's') + std::string(20000, 't')));

    // The newcomers are slow in their turn: an ordinary call is served.
    clock.Advance(10s);
    HttpClientChannel ch(Url("/Bin"), 20s);
    EXPECT_EQ(ch.Post("ordinary").body, "echo:ordinary");
    server_.reset();
  }
}

// At the cap a connection idle between requests makes room first, then a
// slow request, and only then one that has sent nothing yet (as a client
// that has just connected has not, until its first bytes are read).
TEST_F(HttpServerTest, WhoMakesRoomAtTheCap) {
  platform::testing::ManualClock clock;
  platform::Env env({.clock = &clock});
  HttpServerOptions opts;
  opts.max_connections = 3;
  opts.slow_request_after = 5s;
  StartServer(opts, env);
  RawClient kept(server_->port());
  ASSERT_TRUE(kept.Send("POST /Bin HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nq"));
  std::string reply;
  kept.Read(reply, 20s, "echo:q");
  RawClient slow(server_->port());
  ASSERT_TRUE(slow.Send("POST /Bin HTTP/1.1\r\nHost: x\r\n"));
  ASSERT_TRUE(PollUntil([&] { return HttpServerPeer::ReadingRequests(*server_) == 1; }, 20s));
  RawClient silent(server_->port());
  clock.Advance(10s);
  const struct {
    const char* what;
    RawClient* gives_way;
  } order[] = {{"kept alive", &kept}, {"slow request", &slow}, {"silent", &silent}};
  std::vector<RawClient> newcomers;
  for (const auto& o : order) {
    SCOPED_TRACE(o.what);
    newcomers.emplace_back(server_->port());
    ASSERT_TRUE(newcomers.back().Send("POST /Bin HTTP/1.1\r\n"));
    std::string rest;
    EXPECT_NE(o.gives_way->Read(rest, 20s), RawClient::End::kTimedOut);
    ASSERT_TRUE(PollUntil(
        [&] {
          return HttpServerPeer::ReadingRequests(*server_) ==
                 newcomers.size() + (o.gives_way == &kept);
        },
        20s));
  }
  server_.reset();
}

// A connection with nothing sent is closed at the idle deadline, new or kept
// alive after a reply; one that is sending a request is held to the request
// deadline only.
TEST_F(HttpServerTest, IdleConnectionsEndAtTheIdleDeadline) {
  HttpServerOptions opts;
  opts.idle_timeout = 200ms;
  opts.read_timeout = 60s;
  StartServer(opts);
  RawClient sending(server_->port());
  ASSERT_TRUE(sending.Send("POST /Bin HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n"));
  struct Case {
    const char* name;
    std::string sent;
    std::string reply;
  };
  const Case cases[] = {
      {"nothing sent", "", ""},
      {"kept alive after a reply", "POST /Bin HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nq",
       "HTTP/1.1 200 "},
  };
  for (const Case& c : cases) {
    RawClient idle(server_->port());
    ASSERT_TRUE(idle.Send(c.sent)) << c.name;
    std::string reply;
    EXPECT_EQ(idle.Read(reply, 20s), RawClient::End::kClosed) << c.name;
    EXPECT_EQ(reply.rfind(c.reply, 0), 0u) << c.name << ": " << reply;
  }
  // It began before the idle ones and outlived them.
  ASSERT_TRUE(sending.Send("\r\nabcd"));
  std::string reply;
  sending.Read(reply, 20s, "echo:abcd");
  EXPECT_EQ(reply.rfind("HTTP/1.1 200 ", 0), 0u) << reply;
  EXPECT_TRUE(reply.ends_with("echo:abcd")) << reply;
}

// Idle connections cannot fill the cap: 1,500 held ones at the default cap
// make room, the longest idle first, and normal calls are answered within 5 s.
TEST_F(HttpServerTest, LongestIdleConnectionsMakeRoomAtTheCap) {
  const size_t kCap = HttpServerOptions{}.max_connections;
  constexpr size_t kIdle = 1500;
  ASSERT_LT(kCap, kIdle);
  rlimit saved{};
  if (!RaiseFileLimit(kIdle + kCap + 256, saved)) GTEST_SKIP() << "the descriptor limit is too low";
  StartServer();
  {
    std::vector<RawClient> idle;
    // The first has had a reply and sits idle between requests.
    idle.emplace_back(server_->port());
    ASSERT_TRUE(idle[0].Send("POST /Bin HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nq"));
    std::string first;
    idle[0].Read(first, 20s, "echo:q");
    ASSERT_EQ(first.rfind("HTTP/1.1 200 ", 0), 0u) << first;
    while (idle.size() < kIdle) idle.emplace_back(server_->port());
    for (size_t i = 0; i < kIdle - kCap; ++i) {
      std::string rest;
      ASSERT_EQ(idle[i].Read(rest, 20s), RawClient::End::kClosed) << "connection " << i;
    }
    for (int call = 0; call < 3; ++call) {
      HttpClientChannel ch(Url("/Bin"), 5s);
      EXPECT_EQ(ch.Post("call" + std::to_string(call)).body, "echo:call" + std::to_string(call));
    }
    EXPECT_TRUE(idle.back().Quiet()) << "the newest idle connection was closed";
  }
  setrlimit(RLIMIT_NOFILE, &saved);
}

// Bodies held at once, on all connections together, are bounded as their
// bytes arrive: a body that would pass the bound is answered 503 as it
// grows, request heads that only claim a length hold nothing, and the
// uploads in progress complete intact.
TEST_F(HttpServerTest, RequestBodiesHeldAtOnceAreBounded) {
  constexpr size_t kBody = 1u << 20;
  HttpServerOptions opts;
  opts.max_request_memory = 3 * kBody - 1;
  opts.max_request_bytes = 2 * kBody;
  StartServer(opts);
  const std::string head = "POST /Bin HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
  auto length_head = [&](size_t n) {
    return head + "Content-Length: " + std::to_string(n) + "\r\n";
  };
  // Two uploads, all but their last byte sent: together they hold 2 MB.
  std::vector<RawClient> uploads;
  for (int i = 0; i < 2; ++i) {
    uploads.emplace_back(server_->port());
    ASSERT_TRUE(uploads[i].Send(length_head(kBody) + "Expect: 100-continue\r\n\r\n"));
    std::string cont;
    uploads[i].Read(cont, 20s, "\r\n\r\n");
    ASSERT_EQ(cont.rfind("HTTP/1.1 100 ", 0), 0u) << cont;
    ASSERT_TRUE(uploads[i].Send(Bytes(kBody, i).substr(0, kBody - 1)));
  }
  struct Case {
    const char* name;
    std::string sent;
  };
  const Case cases[] = {
      {"with a length", length_head(0x180000) + "\r\n" + Bytes(0x180000, 4)},
      {"chunked", head + "Transfer-Encoding: chunked\r\n\r\n180000\r\n" + Bytes(0x180000, 5)},
  };
  for (const Case& c : cases) {
    // Until the server has read the uploads' bytes, a third body may still fit.
    std::string reply;
    EXPECT_TRUE(PollUntil(
        [&] {
          RawClient third(server_->port());
          third.Send(c.sent);  // the server may stop reading at the refusal
          reply.clear();
          third.Read(reply, 20s);
          return reply.rfind("HTTP/1.1 503 ", 0) == 0;
        },
        20s))
        << c.name << ": " << reply.substr(0, 200);
    EXPECT_NE(reply.find("MaxRequestMemoryMB"), std::string::npos) << c.name << ": " << reply;
  }
  // Heads claiming more than the bound together take none of it.
  std::vector<RawClient> claims;
  for (int i = 0; i < 3; ++i) {
    claims.emplace_back(server_->port());
    ASSERT_TRUE(claims[i].Send(length_head(2 * kBody) + "\r\n"));
  }
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(uploads[i].Send(Bytes(kBody, i).substr(kBody - 1)));
    std::string reply;
    EXPECT_EQ(uploads[i].Read(reply, 20s), RawClient::End::kClosed);
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 ", 0), 0u) << reply.substr(0, 200);
    EXPECT_TRUE(reply.ends_with("\r\n\r\necho:" + Bytes(kBody, i))) << "upload " << i;
  }
  // What the uploads held is given back; the claims still hold nothing.
  HttpClientChannel ch(Url("/Bin"));
  EXPECT_EQ(ch.Post(Bytes(2 * kBody, 9)).body, "echo:" + Bytes(2 * kBody, 9));
  for (RawClient& claim : claims) EXPECT_TRUE(claim.Quiet());
}

// Accepting goes on after the process ran out of descriptors.
TEST_F(HttpServerTest, AcceptingGoesOnAfterDescriptorsRunOut) {
  HttpServerOptions opts;
  opts.max_connections = 1u << 20;
  StartServer(opts);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  size_t open_now = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)e;
    ++open_now;
  }
  rlimit low = saved;
  low.rlim_cur = open_now + 40;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  // The clients' sockets first, then every descriptor left taken, so that
  // the server has none for the connections the clients then make.
  std::vector<int> clients, filler;
  for (int i = 0; i < 8; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) clients.push_back(fd);
  }
  for (int i = 0; i < 200; ++i) {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    filler.push_back(fd);
  }
  for (int fd : clients) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(server_->port());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  const bool failed =
      platform::testing::PollUntil([&] { return server_->failed_accepts() > 0; }, 10s);
  for (int fd : filler) close(fd);
  for (int fd : clients) close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_FALSE(clients.empty());
  EXPECT_LT(filler.size(), 200u) << "the descriptors never ran out";
  EXPECT_TRUE(failed) << "no accept failed";
  HttpClientChannel ch(Url("/Bin"), 10s);
  EXPECT_EQ(ch.Post("after").body, "echo:after");
}

// A port another server listens on cannot be taken.
TEST_F(HttpServerTest, StartRaisesWhenThePortIsTaken) {
  StartServer();
  HttpServerOptions opts;
  opts.addresses = {"127.0.0.1"};
  opts.port = server_->port();
  HttpRpcServer second(platform::Env::Default(), opts, handler_, "", "");
  const std::string expected = "Could not listen on 127.0.0.1:" + std::to_string(opts.port) + ": ";
  try {
    second.Start();
    ADD_FAILURE() << "the second server listens";
  } catch (const EHttpServerError& e) {
    EXPECT_EQ(std::string(e.what()).rfind(expected, 0), 0u) << e.what();
  }
  EXPECT_FALSE(second.active());
}

// Calls run side by side: on workers, or on the I/O thread that read them
// once a worker is free (the first call has made one), which takes the
// loop over when a call lasts, so that the loop's other connections go on
// (with a single I/O thread, every connection is on its loop).
TEST(HttpServerCallsTest, RequestsRunSideBySide) {
  constexpr int kClients = 16;
  const struct Case {
    unsigned io_threads;
    bool warm;
  } cases[] = {{0, false}, {1, false}, {1, true}, {2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.io_threads) + (c.warm ? " I/O threads, warm" : " I/O threads"));
    FakeHandler handler;
    HttpServerOptions opts;
    opts.addresses = {"127.0.0.1"};
    opts.port = 0;
    opts.io_threads = c.io_threads;
    HttpRpcServer server(platform::Env::Default(), opts, handler, "", "");
    server.Start();
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/Bin";
    const int before = c.warm ? 1 : 0;
    if (c.warm) {
      ASSERT_EQ(HttpClientChannel(url).Post("warm").body, "echo:warm");
    }
    handler.HoldUntil(before + kClients);  // each call returns only once all are inside
    std::vector<std::future<HttpReply>> replies;
    for (int i = 0; i < kClients; ++i) {
      replies.push_back(std::async(std::launch::async, [&url, i] {
        return HttpClientChannel(url).Post(std::to_string(i));
      }));
    }
    for (int i = 0; i < kClients; ++i) {
      HttpReply r = replies[i].get();
      EXPECT_EQ(r.status, 200);
      EXPECT_EQ(r.body, "echo:" + std::to_string(i));
    }
  }
}

// Calls one after another on a connection hold one worker: the next
// request, which the client sends as soon as it has the reply, often before
// the worker that wrote it is back in its pool, waits for that worker
// rather than starting a thread of its own.
TEST_F(HttpServerTest, CallsOneAfterAnotherKeepOneWorker) {
  std::atomic<int> started{0};
  HttpServerOptions opts;
  opts.start_worker = [&started](std::function<void()> run) {
    ++started;
    return std::thread(std::move(run));
  };
  StartServer(opts);
  HttpClientChannel ch(Url("/Bin"));
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(ch.Post("call").body, "echo:call");
  EXPECT_EQ(started, 1);
}

// A worker thread that cannot start ends nothing: with none running the
// request is answered 503 with the cause; with one running it waits for it.
TEST_F(HttpServerTest, WorkerThreadThatCannotStart) {
  std::atomic<bool> fail{true};
  std::atomic<int> failed{0};
  HttpServerOptions opts;
  opts.start_worker = [&](std::function<void()> run) {
    if (fail) {
      ++failed;
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    return std::thread(std::move(run));
  };
  StartServer(opts);
  HttpReply refused = HttpClientChannel(Url("/Bin")).Post("x");
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.body,
            "503 Service Unavailable: no worker thread could be started: Resource temporarily "
            "unavailable");

  fail = false;
  handler_.HoldUntil(1000);
  auto post = [this](std::string body) {
    return std::async(std::launch::async,
                      [this, body] { return HttpClientChannel(Url("/Bin")).Post(body); });
  };
  auto first = post("1");
  ASSERT_TRUE(handler_.WaitInside(1));
  fail = true;
  auto second = post("2");
  ASSERT_TRUE(PollUntil([&] { return failed == 2; }, 10s));
  handler_.Release();
  EXPECT_EQ(first.get().body, "echo:1");
  EXPECT_EQ(second.get().body, "echo:2");
  server_.reset();  // its starter uses the flags above
}

TEST_F(HttpServerTest, StopLetsRunningRequestFinish) {
  StartServer();
  handler_.HoldUntil(1000);
  auto reply = std::async(std::launch::async, [this] {
    HttpClientChannel ch(Url("/Bin"));
    return ch.Post("late");
  });
  ASSERT_TRUE(handler_.WaitInside(1));
  std::string url = Url("/Bin");
  auto stopped = std::async(std::launch::async, [this] { server_->Stop(); });
  handler_.Release();
  stopped.get();
  EXPECT_EQ(reply.get().body, "echo:late");
  EXPECT_FALSE(server_->active());
  HttpClientChannel ch(url);
  EXPECT_THROW(ch.Post("x"), EHttpChannelError);
}

std::string PostRequest(const std::string& body) {
  return "POST /Bin HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// Answers once its call is cancelled, or after 30 s.
class UntilCancelled : public BinHandler {
 public:
  HttpReply HandleBin(std::string body, const std::string&) override {
    if (body == "quick") return {200, "text/plain", "quick"};
    bool cancelled = false;
    platform::CancelToken::Registration r =
        platform::CancelToken::OnCancel(platform::CurrentCancelToken(), [&] {
          std::lock_guard<std::mutex> lock(mu_);
          cancelled = true;
          cv_.notify_all();
        });
    std::unique_lock<std::mutex> lock(mu_);
    ++inside_;
    cv_.notify_all();
    cv_.wait_for(lock, 30s, [&] { return cancelled; });
    return {200, "text/plain", cancelled ? "cancelled" : "never cancelled"};
  }
  bool WaitInside() {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, 30s, [&] { return inside_ > 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int inside_ = 0;
};

// Also a call that runs on the I/O thread that read it (once a quick call
// has made a worker free): its connection is watched from when a worker
// takes the loop over.
TEST(HttpServerCallsTest, AClientThatHangsUpHasItsCallCancelledAndReported) {
  for (const bool warm : {false, true}) {
    SCOPED_TRACE(warm ? "after a quick call" : "first call");
    UntilCancelled handler;
    std::mutex mu;
    std::vector<std::string> abandoned;
    HttpServerOptions opts;
    opts.addresses = {"127.0.0.1"};
    opts.port = 0;
    opts.io_threads = 1;
    opts.on_abandoned = [&](const platform::CancelToken& call) {
      std::lock_guard<std::mutex> lock(mu);
      abandoned.push_back(call.whose());
    };
    HttpRpcServer server(platform::Env::Default(), opts, handler, "", "");
    server.Start();
    if (warm) {
      ASSERT_EQ(HttpClientChannel("http://127.0.0.1:" + std::to_string(server.port()) + "/Bin")
                    .Post("quick")
                    .body,
                "quick");
    }
    {
      RawClient client(server.port());
      ASSERT_TRUE(client.Send(PostRequest("large call")));
      ASSERT_TRUE(handler.WaitInside());
    }  // the client hangs up
    ASSERT_TRUE(platform::testing::PollUntil(
        [&] {
          std::lock_guard<std::mutex> lock(mu);
          return !abandoned.empty();
        },
        10s));
    EXPECT_EQ(abandoned.front().rfind("127.0.0.1:", 0), 0u) << abandoned.front();
    // The server goes on serving.
    server.Stop();
  }
}

// What a client sends while its call runs (its next request) is no hang-up:
// both are answered, in order.
TEST_F(HttpServerTest, ARequestSentWhileTheLastRunsIsKeptAndAnswered) {
  StartServer();
  handler_.HoldUntil(1000);
  RawClient client(server_->port());
  ASSERT_TRUE(client.Send(PostRequest("one")));
  ASSERT_TRUE(handler_.WaitInside(1));
  ASSERT_TRUE(client.Send(PostRequest("two")));
  handler_.Release();
  std::string replies;
  client.Read(replies, 10s, "echo:two");
  const size_t one = replies.find("echo:one"), two = replies.find("echo:two");
  ASSERT_NE(one, std::string::npos) << replies;
  ASSERT_NE(two, std::string::npos) << replies;
  EXPECT_LT(one, two);
}

// A handler that raises, or whose reply cannot be made (a header value
// longer than HTTP allows), fails its call, not the server: the client is
// answered 500, on_failed is told with the call, the worker serves the next
// request, and no failed call is left for Stop to wait on.
TEST(HttpServerCallsTest, AHandlerThatRaisesFailsOnlyItsCall) {
  class Raising : public BinHandler {
   public:
    HttpReply HandleBin(std::string body, const std::string&) override {
      if (body == "std") throw std::runtime_error("the handler broke");
      if (body == "other") throw 42;
      if (body == "unmakeable") return {200, std::string(70000, 't'), "never sent"};
      return {200, "text/plain", "fine"};
    }
  } handler;
  std::mutex mu;
  std::vector<std::string> failures;
  HttpServerOptions opts;
  opts.addresses = {"127.0.0.1"};
  opts.port = 0;
  opts.max_workers = 1;
  opts.on_failed = [&](const platform::CancelToken& call, const std::string& what) {
    std::lock_guard<std::mutex> lock(mu);
    failures.push_back(call.whose().substr(0, 10) + " " + what);
  };
  HttpRpcServer server(platform::Env::Default(), opts, handler, "", "");
  server.Start();
  HttpClientChannel ch("http://127.0.0.1:" + std::to_string(server.port()) + "/Bin");
  const struct Case {
    const char* body;
    std::string failure;
  } cases[] = {
      {"std", "127.0.0.1: the handler broke"},
      {"other", "127.0.0.1: an exception that is not a std::exception"},
      {"unmakeable", "127.0.0.1: field value too large"},
  };
  for (const Case& c : cases) {
    HttpReply r = ch.Post(c.body);
    EXPECT_EQ(r.status, 500) << c.body;
    EXPECT_EQ(r.body, "500 Internal Server Error") << c.body;
    EXPECT_EQ(ch.Post("next").body, "fine") << c.body;
    std::lock_guard<std::mutex> lock(mu);
    ASSERT_FALSE(failures.empty()) << c.body;
    EXPECT_EQ(failures.back(), c.failure);
  }
  EXPECT_TRUE(server.StopWithin(30s)) << "a failed call is still counted as running";
}

// Echoes; a call whose body is "hold" waits until released.
class HoldingHandler : public BinHandler {
 public:
  HttpReply HandleBin(std::string body, const std::string&) override {
    if (body == "hold") {
      std::unique_lock<std::mutex> lock(mu_);
      held_ = true;
      cv_.notify_all();
      cv_.wait_for(lock, 30s, [this] { return released_; });
    }
    return {200, "application/binary", "echo:" + body};
  }
  bool WaitHeld() {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, 30s, [this] { return held_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mu_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;
  bool released_ = false;
};

// Whether freed memory goes back, on a clock the test moves: small calls
// alone never give it back, and a call that runs long holds it; once the
// large calls have ended it goes back though small ones keep arriving, and
// so it does once the server is quiet.
TEST(HttpServerCallsTest, FreedMemoryGoesBackOnceTheLargeCallsHaveEnded) {
  platform::testing::ManualClock clock;
  platform::Env env({.clock = &clock});
  HoldingHandler handler;
  std::atomic<int> returned{0};
  HttpServerOptions opts;
  opts.addresses = {"127.0.0.1"};
  opts.port = 0;
  opts.return_memory_after = 300ms;
  opts.return_memory = [&] { ++returned; };
  HttpRpcServer server(env, opts, handler, "", "");
  server.Start();
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/Bin";
  HttpClientChannel small(url);
  // 100 ms pass, with a small call or none; then the checks due have run.
  auto step = [&](bool small_call) {
    clock.Advance(100ms);
    if (small_call) {
      EXPECT_EQ(small.Post("small").body, "echo:small");
    }
    ASSERT_TRUE(platform::testing::RunDue(env.timers()));
  };
  auto steps_until_returned_passes = [&](int before, bool small_calls) {
    return PollUntil(
        [&] {
          step(small_calls);
          return returned > before;
        },
        20s, 0ms);
  };
  const std::string large(2u << 20, 'x');

  for (int i = 0; i < 20; ++i) step(false);
  for (int i = 0; i < 20; ++i) step(true);
  EXPECT_EQ(returned, 0) << "memory went back with no large call, nor a quiet while";

  EXPECT_EQ(HttpClientChannel(url).Post(large).body.size(), large.size() + 5);
  EXPECT_TRUE(steps_until_returned_passes(0, true)) << "nothing went back after the large call";

  // A large call ends while a long one runs.
  const int before = returned;
  auto held = std::async(std::launch::async, [&] { return HttpClientChannel(url).Post("hold"); });
  ASSERT_TRUE(handler.WaitHeld());
  EXPECT_EQ(HttpClientChannel(url).Post(large).body.size(), large.size() + 5);
  for (int i = 0; i < 30; ++i) step(true);
  EXPECT_EQ(returned, before) << "memory went back while a long call ran";
  handler.Release();
  EXPECT_EQ(held.get().body, "echo:hold");
  EXPECT_TRUE(steps_until_returned_passes(before, true)) << "nothing went back after the long call";

  const int before_quiet = returned;
  EXPECT_EQ(small.Post("small").body, "echo:small");
  EXPECT_TRUE(steps_until_returned_passes(before_quiet, false))
      << "nothing went back on a quiet server";
}

// What a handler of an I/O thread lets out is logged, and the thread goes
// back to its connections: the server still answers, and stops.
TEST(HttpServerFaultsTest, AnIoThreadOutlivesWhatItsHandlersRaise) {
  std::mutex mu;
  std::vector<std::string> logged;
  platform::Env env({.log = [&](const std::string& line) {
    std::lock_guard<std::mutex> lock(mu);
    logged.push_back(line);
  }});
  FakeHandler handler;
  HttpServerOptions opts;
  opts.addresses = {"127.0.0.1"};
  opts.port = 0;
  opts.io_threads = 2;
  HttpRpcServer server(env, opts, handler, "", "");
  server.Start();
  testing::HttpServerPeer::PostToIoThreads(server,
                                           [] { throw std::runtime_error("the handler broke"); });
  EXPECT_TRUE(PollUntil(
      [&] {
        std::lock_guard<std::mutex> lock(mu);
        return logged.size() == 2;
      },
      10s));
  // Connections go to the I/O threads in turn: these reach both.
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/Bin";
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(HttpClientChannel(url).Post("after" + std::to_string(i)).body,
              "echo:after" + std::to_string(i));
  }
  EXPECT_TRUE(server.StopWithin(30s));
  for (const std::string& line : logged) {
    EXPECT_EQ(line, "A handler of the HTTP server's I/O thread: the handler broke");
  }
}

// A thread starter that raises what no thread starter may (no
// std::exception) refuses its request, as one that cannot start a thread
// does; the I/O thread and the server go on.
TEST_F(HttpServerTest, AWorkerStartThatRaisesAnythingRefusesOnlyItsRequest) {
  std::atomic<bool> fail{true};
  HttpServerOptions opts;
  opts.start_worker = [&](std::function<void()> run) {
    if (fail.exchange(false)) throw 42;
    return std::thread(std::move(run));
  };
  StartServer(opts);
  HttpReply refused = HttpClientChannel(Url("/Bin"), 20s).Post("x");
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.body, "503 Service Unavailable: an exception that is not a std::exception");
  EXPECT_EQ(HttpClientChannel(Url("/Bin")).Post("next").body, "echo:next");
  EXPECT_TRUE(server_->StopWithin(30s)) << "the refused request is still counted as running";
  server_.reset();  // its starter uses the flag above
}

}  // namespace
}  // namespace orva::http
