#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/http/http_client_channel.h"
#include "platform/http/raw_client_for_tests.h"
#include "dataservice/service_for_tests.h"
#include "dataservice/uServiceModule.h"
#include "platform/poll_until_for_tests.h"
#include "platform/temp_dir_for_tests.h"

namespace orva::dataservice {
namespace {

using namespace dataservice::testing;
using http::EHttpChannelError;
using http::HttpClientChannel;
using platform::testing::PollUntil;
using platform::testing::TempDirForTests;

std::string ReadFile(const std::string& path) {
  std::ifstream f(path);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

// The settings of the program tests: one SQLite data name through ADO.
std::string ProgramSettings(const TempDirForTests& dir, uint16_t port,
                            const std::string& server_keys = "",
                            const std::string& security = TestSecuritySettings()) {
  return "[Databases]\r\nCount=1\r\n1=Main\r\n[Main]\r\nConnectionString=ADO?AuxDriver=MSDASQL;"
         "Driver=SQLite3;Database=" +
         (dir / "m.db") + ";\r\n[Server]\r\nPort=" + std::to_string(port) +
         "\r\nLogFile=" + (dir / "log.csl") + "\r\n" + server_keys + security;
}

TEST(ServiceHostTest, InstallWritesAndUninstallRemovesTheUnit) {
  TempDirForTests dir;
  TempDirForTests windir;
  setenv("ORVA_WINDIR", windir.path().c_str(), 1);
  std::filesystem::create_directories(dir / "bin");
  std::ofstream(windir / "OrvaDataServer.INI")
      << "[Server]\r\nLogFile=" << (dir / "log/OrvaDataService.csl")
      << "\r\n[Paths]\r\nSQLScriptPath=" << (dir / "cache") << "\r\n";
  // An existing user, so that the test creates none.
  const std::string user = getpwuid(geteuid())->pw_name;
  const std::string exe = dir / "bin/OrvaDataService";
  EXPECT_TRUE(InstallService(dir.path(), exe, windir.path(), user).empty());
  unsetenv("ORVA_WINDIR");
  std::string path = ServiceUnitPath(dir.path() + "/");
  EXPECT_EQ(path, dir / "OrvaData.service");
  const std::string unit = ReadFile(path);
  for (const std::string& line :
       {std::string("Description=Varnel Tessavo data service\n"), std::string("Type=notify\n"),
        "ExecStart=\"" + exe + "\"\n",
        "Environment=\"ORVA_WINDIR=" + windir.path() + "\"\n", "User=" + user + "\n",
        std::string("KillMode=mixed\n"), std::string("LimitNOFILE=65536\n"),
        std::string("NoNewPrivileges=yes\n"), std::string("ProtectSystem=strict\n"),
        "ReadWritePaths=\"-" + (dir / "log") + "\"\n",
        "ReadWritePaths=\"-" + (dir / "cache") + "\"\n",
        "ReadWritePaths=\"-" + (dir / "bin") + "\"\n",  // bespoke output by default
        std::string("WantedBy=multi-user.target\n")}) {
    EXPECT_NE(unit.find(line), std::string::npos) << line << unit;
  }
  EXPECT_NE(unit.find("ReadWritePaths=\"-/tmp\"\n"), std::string::npos) << unit;
  EXPECT_EQ(unit.find("ReadWritePaths=\"-/etc"), std::string::npos) << unit;
  if (geteuid() != 0) {  // root would create the user
    EXPECT_THROW(InstallService(dir.path(), "x", "", "no-such-orva-user"), std::runtime_error);
  }
  UninstallService(dir.path());
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_NO_THROW(UninstallService(dir.path()));  // already gone
  EXPECT_THROW(InstallService(dir / "missing/dir", "x", ""), std::runtime_error);
}

// The unit can write from its first start: missing folders are made for the
// service user, existing ones keep their owners and are named when that user
// cannot write them.
TEST(ServiceHostTest, InstallMakesTheMissingFoldersForTheServiceUser) {
  if (geteuid() != 0) GTEST_SKIP() << "handing folders to another user needs root";
  const passwd* other = getpwnam("nobody");
  if (other == nullptr) GTEST_SKIP() << "no user nobody";
  const uid_t uid = other->pw_uid;
  const gid_t gid = other->pw_gid;
  TempDirForTests dir;
  TempDirForTests windir;
  setenv("ORVA_WINDIR", windir.path().c_str(), 1);
  std::filesystem::create_directories(dir / "bin");
  std::filesystem::create_directories(dir / "shared-cache");
  std::ofstream(windir / "OrvaDataServer.INI")
      << "[Server]\r\nLogFile=" << (dir / "log/orva/OrvaDataService.csl")
      << "\r\n[Paths]\r\nSQLScriptPath=" << (dir / "shared-cache") << "\r\n";
  // An alias file of the settings folder names a bespoke output folder.
  std::ofstream(windir / "Site.INI") << "[Paths]\r\nDefaultOutputPath=" << (dir / "out")
                                     << "\r\n";
  const std::vector<std::string> notes =
      InstallService(dir.path(), dir / "bin/OrvaDataService", windir.path(), "nobody");
  unsetenv("ORVA_WINDIR");
  struct Case {
    std::string folder;
    bool owned;  // by the service user
  };
  const Case cases[] = {{dir / "log", true}, {dir / "log/orva", true}, {dir / "out", true},
                        {dir / "shared-cache", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    struct stat st {};
    ASSERT_EQ(stat(c.folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid == uid && st.st_gid == gid, c.owned);
  }
  EXPECT_EQ(notes, std::vector<std::string>{(dir / "shared-cache") +
                                            " exists and is not writable by nobody: give it to "
                                            "that user or let it write there"});
  const std::string unit = ReadFile(dir / "OrvaData.service");
  EXPECT_NE(unit.find("ReadWritePaths=\"-" + (dir / "out") + "\"\n"), std::string::npos) << unit;
  EXPECT_EQ(unit.find("ReadWritePaths=\"-" + (dir / "bin") + "\""), std::string::npos) << unit;
}

// The program answers until SIGTERM and then ends cleanly.
TEST(ServiceHostTest, ProgramServesUntilSigterm) {
  TempDirForTests dir;
  uint16_t port = FreeLoopbackPort();
  std::ofstream(dir / "OrvaDataServer.INI") << ProgramSettings(dir, port);
  ServiceProgramForTests program(dir.path(), port);
  EXPECT_TRUE(program.WaitUntilServing());
  http::HttpClientChannel ch(dataservice::testing::ServiceUrl(port, "/rodl"));  // keeps its connection open
  EXPECT_EQ(ch.Get().status, 200);
  int status = program.Stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_THROW(ch.Get(), http::EHttpChannelError);
}

// Without a message key no client could read a reply: the program does not
// start, and says which setting is missing.
TEST(ServiceHostTest, ProgramRefusesToStartWithoutAMessageKey) {
  TempDirForTests dir;
  const uint16_t port = FreeLoopbackPort();
  std::ofstream(dir / "OrvaDataServer.INI")
      << ProgramSettings(dir, port, "", "[Security]\r\nMessageKey=\r\n");
  ServiceProgramForTests program(dir.path(), port, "", {0, dir / "stderr.txt"});
  const int status = program.Wait();
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(ReadFile(dir / "stderr.txt").find("[Security] MessageKey is not set"),
            std::string::npos);
}

// Whether the process holds a read lock on the file, as SQLite does on its
// database while a statement reads it.
bool ReadsFile(pid_t pid, const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  const std::string owner = std::to_string(pid);
  const std::string inode = ":" + std::to_string(st.st_ino);
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    // "1: POSIX  ADVISORY  READ 1234 08:01:5678 1073741826 1073742335"
    std::istringstream fields(line);
    std::string id, kind, mode, access, pid_text, device_inode;
    fields >> id >> kind >> mode >> access >> pid_text >> device_inode;
    if (kind == "POSIX" && access == "READ" && pid_text == owner &&
        device_inode.ends_with(inode)) {
      return true;
    }
  }
  return false;
}

// SIGTERM waits for running requests only for StopGraceSeconds, then ends
// them with the process, which then ends with a failure status.
TEST(ServiceHostTest, StopEndsRequestsStillRunningAfterTheGracePeriod) {
  TempDirForTests dir;
  const uint16_t port = FreeLoopbackPort();
  std::ofstream(dir / "OrvaDataServer.INI")
      << ProgramSettings(dir, port, "StopGraceSeconds=1\r\n");
  ServiceProgramForTests program(dir.path(), port);
  ASSERT_TRUE(program.WaitUntilServing());
  TestProxy(port)->ExecuteSQL("Main", "CREATE TABLE one (a INTEGER)");
  TestProxy(port)->ExecuteSQL("Main", "INSERT INTO one VALUES (1)");
  ASSERT_FALSE(ReadsFile(program.pid(), dir / "m.db"));
  // A query over a table of the database that runs for minutes.
  std::thread hung([port] {
    ErrorOf([&] {
      TestProxy(port)->GetIntegerFromSQL(
          "Main",
          "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 4000000000) "
          "SELECT COUNT(*) FROM c, one");
    });
  });
  EXPECT_TRUE(PollUntil([&] { return ReadsFile(program.pid(), dir / "m.db"); },
                        std::chrono::seconds(30)))
      << "the query never ran";
  const auto start = std::chrono::steady_clock::now();
  const int status = program.Stop(SIGTERM);
  const auto took = std::chrono::steady_clock::now() - start;
  hung.join();
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_NE(ReadFile(dir / "log.log").find("Stopped with requests still running after 1 seconds"),
            std::string::npos);
}

// Running out of descriptors does not end accepting: with a low descriptor
// limit and more connections than it allows, those above the cap are turned
// away (the longest idle closed to make room, or answered 503), and once
// they close a normal call is answered.
TEST(ServiceHostTest, ServiceStaysReachableAfterDescriptorExhaustion) {
  TempDirForTests dir;
  const uint16_t port = FreeLoopbackPort();
  std::ofstream(dir / "OrvaDataServer.INI") << ProgramSettings(dir, port);
  constexpr rlim_t kLimit = 200;
  ServiceProgramForTests program(dir.path(), port, "", {kLimit, ""});
  ASSERT_TRUE(program.WaitUntilServing());
  std::vector<int> fds;
  int turned_away = 0;
  for (rlim_t i = 0; i < kLimit + 100; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      continue;
    }
    fds.push_back(fd);
  }
  // Those turned away are closed, some after a 503; that may take a moment.
  std::vector<pollfd> waiting;
  for (int fd : fds) waiting.push_back({fd, POLLIN, 0});
  PollUntil(
      [&] {
        if (poll(waiting.data(), waiting.size(), 100) > 0) {
          for (pollfd& p : waiting) {
            if ((p.revents & POLLIN) == 0 || p.fd < 0) continue;
            char buf[64];
            const ssize_t n = recv(p.fd, buf, sizeof buf - 1, MSG_DONTWAIT);
            if (n == 0 || (n > 0 && std::string(buf, n).find(" 503 ") != std::string::npos)) {
              ++turned_away;
            }
            p.fd = -p.fd - 1;  // read once
          }
        }
        return turned_away > 0;
      },
      std::chrono::seconds(5), std::chrono::milliseconds(0));
  EXPECT_GT(fds.size(), static_cast<size_t>(kLimit));
  for (int fd : fds) close(fd);
  // Answered once the server has seen the closes.
  auto proxy = TestProxy(port);
  EXPECT_TRUE(PollUntil(
      [&] {
        try {
          return proxy->CheckConnection() == 1;
        } catch (const std::exception&) {
          return false;
        }
      },
      std::chrono::seconds(5)));
  EXPECT_GT(turned_away, 0);
}

// The connection limits of the settings reach the server: an idle connection
// ends after IdleSeconds, and a body that would pass MaxRequestMemoryMB is
// answered 503 naming it.
TEST(ServiceHostTest, ConnectionLimitsComeFromTheSettings) {
  TempDirForTests dir;
  const uint16_t port = FreeLoopbackPort();
  std::ofstream(dir / "OrvaDataServer.INI")
      << ProgramSettings(dir, port, "IdleSeconds=1\r\nMaxRequestMemoryMB=1\r\n");
  ServiceProgramForTests program(dir.path(), port);
  ASSERT_TRUE(program.WaitUntilServing());
  {
    http::testing::RawClient idle(port);
    std::string nothing;
    EXPECT_EQ(idle.Read(nothing, std::chrono::seconds(20)), http::testing::RawClient::End::kClosed);
    EXPECT_EQ(nothing, "");
  }
  HttpClientChannel ch(ServiceUrl(port));
  const http::HttpReply r = ch.Post(std::string(2u << 20, 'x'));
  EXPECT_EQ(r.status, 503);
  EXPECT_NE(r.body.find("MaxRequestMemoryMB (1 MB)"), std::string::npos) << r.body;
}

}  // namespace
}  // namespace orva::dataservice
