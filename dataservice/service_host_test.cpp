#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <filesystem>
#include <fstream>

#include "dataservice/http_client_channel.h"
#include "dataservice/uServiceModule.h"
#include "platform/temp_dir_for_tests.h"

namespace orva {
namespace {

TEST(ServiceHostTest, InstallWritesAndUninstallRemovesTheUnit) {
  TempDirForTests dir;
  InstallService(dir.path(), "/opt/orva/bin/OrvaDataService", "/etc/orva");
  std::string path = ServiceUnitPath(dir.path() + "/");
  EXPECT_EQ(path, dir / "OrvaData.service");
  std::ifstream f(path);
  std::string unit((std::istreambuf_iterator<char>(f)), {});
  for (const char* line :
       {"Description=Varnel Tessavo data service\n", "Type=notify\n",
        "ExecStart=\"/opt/orva/bin/OrvaDataService\"\n", "Environment=\"ORVA_WINDIR=/etc/orva\"\n",
        "WantedBy=multi-user.target\n"}) {
    EXPECT_NE(unit.find(line), std::string::npos) << line;
  }
  UninstallService(dir.path());
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_NO_THROW(UninstallService(dir.path()));  // already gone
  EXPECT_THROW(InstallService(dir / "missing/dir", "x", ""), std::runtime_error);
}

uint16_t FreePort() {
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::acceptor a(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

// The program answers until SIGTERM and then ends cleanly.
TEST(ServiceHostTest, ProgramServesUntilSigterm) {
  TempDirForTests dir;
  uint16_t port = FreePort();
  std::ofstream(dir / "OrvaDataServer.INI")
      << "[Databases]\r\nCount=1\r\n1=Main\r\n[Main]\r\nConnectionString=ADO?AuxDriver=MSDASQL;"
         "Driver=SQLite3;Database="
      << (dir / "m.db") << ";\r\n[Server]\r\nPort=" << port << "\r\nLogFile=" << (dir / "log.csl")
      << "\r\n[Security]\r\nMessageKey=0A1B2C3D\r\n";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("ORVA_WINDIR", dir.path().c_str(), 1);
    std::string exe = std::string(ORVA_BIN_DIR) + "/OrvaDataService";
    execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  HttpClientChannel ch("http://127.0.0.1:" + std::to_string(port) + "/rodl");
  bool up = false;
  for (int i = 0; i < 300 && !up; ++i) {
    try {
      up = ch.Get().status == 200;
    } catch (const EHttpChannelError&) {
      usleep(100 * 1000);
    }
  }
  EXPECT_TRUE(up);
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_THROW(ch.Get(), EHttpChannelError);
}

}  // namespace
}  // namespace orva
