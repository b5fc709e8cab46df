#include "platform/http/http_server.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/http/http_client_channel.h"

namespace orva::http {
namespace {

using namespace std::chrono_literals;

// Echoes the body; optionally holds every call until `release` many are inside.
class FakeHandler : public BinHandler {
 public:
  HttpReply HandleBin(std::string body) override {
    std::unique_lock<std::mutex> lock(mu_);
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

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int inside_ = 0;
  int hold_until_ = 0;
  bool released_ = false;
};

class HttpServerTest : public ::testing::Test {
 protected:
  void StartServer(HttpServerOptions opts = {}) {
    opts.address = "127.0.0.1";
    opts.port = 0;
    server_ = std::make_unique<HttpRpcServer>(opts, handler_, "<rodl/>", "<html>doc</html>");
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
  HttpClientChannel rodl(Url("/rodl"));
  EXPECT_EQ(rodl.Get().content_type, "text/xml; charset=utf-8");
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

TEST_F(HttpServerTest, RequestsRunSideBySide) {
  StartServer();
  constexpr int kClients = 16;
  handler_.HoldUntil(kClients);  // each call returns only once all are inside
  std::vector<std::future<HttpReply>> replies;
  for (int i = 0; i < kClients; ++i) {
    replies.push_back(std::async(std::launch::async, [this, i] {
      HttpClientChannel ch(Url("/Bin"));
      return ch.Post(std::to_string(i));
    }));
  }
  for (int i = 0; i < kClients; ++i) {
    HttpReply r = replies[i].get();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "echo:" + std::to_string(i));
  }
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

}  // namespace
}  // namespace orva::http
