#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/http/http_client_channel.h"
#include "dataservice/service_for_tests.h"
#include "dataservice/uServiceModule.h"
#include "platform/temp_dir_for_tests.h"

namespace orva::dataservice {
namespace {

TEST(ServiceHostTest, InstallWritesAndUninstallRemovesTheUnit) {
  platform::testing::TempDirForTests dir;
  InstallService(dir.path(), "/opt/orva/bin/OrvaDataService", "/etc/orva");
  std::string path = ServiceUnitPath(dir.path() + "/");
  EXPECT_EQ(path, dir / "OrvaData.service");
  std::ifstream f(path);
  std::string unit((std::istreambuf_iterator<char>(f)), {});
  for (const char* line :
       {"Description=Varnel Tessavo data service\n", "Type=notify\n",
        "ExecStart=\"/opt/orva/bin/OrvaDataService\"\n", "Environment=\"ORVA_WINDIR=/etc/orva\"\n",
        "KillMode=mixed\n", "WantedBy=multi-user.target\n"}) {
    EXPECT_NE(unit.find(line), std::string::npos) << line;
  }
  UninstallService(dir.path());
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_NO_THROW(UninstallService(dir.path()));  // already gone
  EXPECT_THROW(InstallService(dir / "missing/dir", "x", ""), std::runtime_error);
}

// The program answers until SIGTERM and then ends cleanly.
TEST(ServiceHostTest, ProgramServesUntilSigterm) {
  platform::testing::TempDirForTests dir;
  uint16_t port = dataservice::testing::FreeLoopbackPort();
  std::ofstream(dir / "OrvaDataServer.INI")
      << "[Databases]\r\nCount=1\r\n1=Main\r\n[Main]\r\nConnectionString=ADO?AuxDriver=MSDASQL;"
         "Driver=SQLite3;Database="
      << (dir / "m.db") << ";\r\n[Server]\r\nPort=" << port << "\r\nLogFile=" << (dir / "log.csl")
      << "\r\n"
      << dataservice::testing::TestSecuritySettings();
  dataservice::testing::ServiceProgramForTests program(dir.path(), port);
  EXPECT_TRUE(program.WaitUntilServing());
  http::HttpClientChannel ch(dataservice::testing::ServiceUrl(port, "/rodl"));  // keeps its connection open
  EXPECT_EQ(ch.Get().status, 200);
  int status = program.Stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_THROW(ch.Get(), http::EHttpChannelError);
}

}  // namespace
}  // namespace orva::dataservice
