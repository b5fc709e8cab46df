/*
 * Exercises the three sinks through real files and loopback sockets: part cutting and pruning,
 * refusal to write through a link, one sink per file, TCP delivery, silence when no receiver
 * exists, and one datagram per UDP line. Each sink sits under a logger with the bare "%v" pattern,
 * so a file or socket receives exactly the message plus a newline.
 */
#include "common/log_sinks.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spdlog/logger.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "platform/os/temp_dir_for_tests.h"

namespace orva::common {
namespace {

std::shared_ptr<spdlog::logger> LoggerOver(spdlog::sink_ptr sink) {
  auto logger = std::make_shared<spdlog::logger>("t", sink);
  logger->set_pattern("%v");
  // Flushing on every entry makes the written bytes visible to the reads that follow.
  logger->flush_on(spdlog::level::trace);
  return logger;
}

// A socket bound to a free port on the loopback address.
int BoundSocket(int type, int& port) {
  // Binding to port 0 lets the kernel choose a free port, which getsockname then reports.
  const int fd = socket(AF_INET, type, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

TEST(PartedFileSinkTest, CutsIntoDatedPartsAndKeepsTheNewest) {
  platform::testing::TempDirForTests dir;
  const std::string path = dir / "logs/app.csl";
  // Each "line NNN\n" is 9 bytes, so a file holds 22 lines (198 bytes) before the 23rd would reach
  // 207 and start a new part. 100 lines make four parts and a current file, of which three files
  // must remain.
  auto logger = LoggerOver(std::make_shared<PartedFileSink>(path, 200, 3));
  for (int i = 0; i < 100; ++i) logger->info("line {:03}", i);
  // Destroying the logger releases the only reference to the sink, which closes the file before it
  // is read.
  logger.reset();

  // "app-yyyymmdd.csl" or "app-yyyymmdd-N.csl".
  auto is_part = [](const std::string& name) {
    if (name.size() < 16 || name.compare(0, 4, "app-") != 0 || !name.ends_with(".csl"))
      return false;
    for (size_t i = 4; i < 12; ++i)
      if (name[i] < '0' || name[i] > '9') return false;
    // 16 characters are "app-" plus 8 date digits plus ".csl"; a suffixed part adds "-" and at
    // least one digit.
    return name.size() == 16 || (name[12] == '-' && name.size() > 17);
  };
  std::set<int> numbers;
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir / "logs")) {
    ++files;
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "app.csl" || is_part(name)) << name;
    const std::string text = platform::testing::TempDirForTests::ReadFile(e.path().string());
    EXPECT_LE(text.size(), 200u) << name;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      ASSERT_TRUE(line.size() == 8 && line.compare(0, 5, "line ") == 0) << line;
      numbers.insert(std::stoi(line.substr(5)));
    }
  }
  EXPECT_EQ(files, 3);
  // The newest lines survive, without gaps.
  ASSERT_FALSE(numbers.empty());
  EXPECT_EQ(*numbers.rbegin(), 99);
  // A contiguous run ending at 99 means only the oldest lines were removed.
  EXPECT_EQ(static_cast<int>(numbers.size()), 99 - *numbers.begin() + 1);
}

// A link planted at the log's path is never written through; once it is gone
// the log is made, readable by its owner only.
TEST(PartedFileSinkTest, NeverWritesThroughALink) {
  platform::testing::TempDirForTests dir;
  const std::string path = dir / "app.csl";
  const std::string target = dir / "settings.ini";
  platform::testing::TempDirForTests::WriteFile(target, "[Security]\n");
  std::filesystem::create_symlink(target, path);
  // A limit of 0 means the file is never cut.
  auto logger = LoggerOver(std::make_shared<PartedFileSink>(path, 0, 6));
  logger->info("through the link");
  // The first line is dropped, leaving the link's target untouched.
  EXPECT_EQ(platform::testing::TempDirForTests::ReadFile(target), "[Security]\n");

  std::filesystem::remove(path);
  // With the link gone, this line makes the sink open the path again and create a regular file.
  logger->info(
      "Stra\xDF"
      "e 'O''Neill' 12,5");
  EXPECT_EQ(platform::testing::TempDirForTests::ReadFile(path),
            "Stra\xDF"
            "e 'O''Neill' 12,5\n");
  struct stat st {};
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(PartedFileSinkTest, OneSinkPerFile) {
  platform::testing::TempDirForTests dir;
  auto a = PartedFileSink::ForFile(dir / "x.csl", 0, 6);
  // The "./" form resolves to the same path, so both calls return one sink.
  auto b = PartedFileSink::ForFile(dir / "./x.csl", 0, 6);
  auto c = PartedFileSink::ForFile(dir / "y.csl", 0, 6);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

TEST(NetSinkTest, TcpLinesReachTheReceiver) {
  int port = 0;
  const int server = BoundSocket(SOCK_STREAM, port);
  ASSERT_EQ(listen(server, 1), 0);
  auto logger = LoggerOver(std::make_shared<TcpLineSink>("localhost", port));
  // The kernel completes the connection into the listen backlog, so both lines can be sent before
  // accept runs.
  logger->info("one");
  logger->info("two");
  const int conn = accept(server, nullptr, nullptr);
  ASSERT_GE(conn, 0);
  std::string got;
  char buf[64];
  // TCP may deliver the 8 bytes in several pieces, so reading continues until all of them have
  // arrived.
  while (got.size() < 8) {
    const ssize_t n = recv(conn, buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    got.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(got, "one\ntwo\n");
  close(conn);
  close(server);
}

TEST(NetSinkTest, MissingReceiverIsNoFailure) {
  int port = 0;
  // Connecting to a port that is bound but not listening is refused.
  const int unused = BoundSocket(SOCK_STREAM, port);  // bound, never listening
  auto logger = LoggerOver(std::make_shared<TcpLineSink>("localhost", port));
  bool failed = false;
  // The handler would record any error escaping the sink.
  logger->set_error_handler([&failed](const std::string&) { failed = true; });
  for (int i = 0; i < 3; ++i) logger->info("dropped");
  EXPECT_FALSE(failed);
  close(unused);
  // A host under .invalid cannot resolve, so the UDP sink never gets a socket.
  auto udp = LoggerOver(std::make_shared<UdpLineSink>("no-such-host.invalid", 3435));
  udp->set_error_handler([&failed](const std::string&) { failed = true; });
  udp->info("dropped");
  EXPECT_FALSE(failed);
}

TEST(NetSinkTest, UdpLineIsOneDatagram) {
  int port = 0;
  const int server = BoundSocket(SOCK_DGRAM, port);
  auto logger = LoggerOver(std::make_shared<UdpLineSink>("127.0.0.1", port));
  logger->info("M.05 x = 'y'");
  char buf[256];
  // One recv returns one whole datagram.
  const ssize_t n = recv(server, buf, sizeof buf, 0);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "M.05 x = 'y'\n");
  close(server);
}

}  // namespace
}  // namespace orva::common
