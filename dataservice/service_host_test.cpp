#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "dataservice/service_for_tests.h"
#include "dataservice/service_install.h"
#include "dataservice/service_unit.h"
#include "platform/concurrency/poll_until_for_tests.h"
#include "platform/http/http_client_channel.h"
#include "platform/http/raw_client_for_tests.h"
#include "platform/os/registry.h"
#include "platform/os/temp_dir_for_tests.h"
#include "wire/envelope_cipher.h"
#include "wire/ro_bin_message.h"
#include "wire/ro_bin_server.h"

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

std::string NoOutputFolderNote(const std::string& windir) {
  return "No alias settings file names a bespoke output folder: [Paths] DefaultOutputPath of "
         "<alias>.INI in " +
         windir + " should name one the service may write; the program folder stays read-only";
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(ServiceHostTest, InstallWritesAndUninstallRemovesTheUnit) {
  TempDirForTests dir(OutsideTmpForTests());
  TempDirForTests windir(OutsideTmpForTests());
  setenv("ORVA_WINDIR", windir.path().c_str(), 1);
  std::filesystem::create_directories(dir / "bin");
  std::ofstream(windir / "OrvaDataServer.INI")
      << "[Server]\r\nLogFile=" << (dir / "log/OrvaDataService.csl")
      << "\r\nStopGraceSeconds=45\r\n[Paths]\r\nSQLScriptPath=" << (dir / "cache") << "\r\n"
      << TestSecuritySettings();
  // An existing user, so that the test creates none.
  const std::string user = getpwuid(geteuid())->pw_name;
  const std::string exe = dir / "bin/OrvaDataService";
  EXPECT_EQ(InstallService(dir.path(), exe, windir.path(), user),
            std::vector<std::string>{NoOutputFolderNote(windir.path())});
  std::string path = ServiceUnitPath(dir.path() + "/");
  EXPECT_EQ(path, dir / "OrvaData.service");
  const std::string unit = ReadFile(path);
  for (const std::string& line :
       {std::string("Description=Varnel Tessavo data service\n"), std::string("Type=notify\n"),
        "ExecStart=\"" + exe + "\"\n", std::string("ExecReload=/bin/kill -HUP $MAINPID\n"),
        "Environment=\"ORVA_WINDIR=" + windir.path() + "\"\n",
        // The bridge's product folder lies in the settings folder when the
        // registry names no Program Files folder.
        "Environment=\"ProgramFiles=" + windir.path() + "\"\n", "User=" + user + "\n",
        std::string("KillMode=mixed\n"), std::string("TimeoutStopSec=75\n"),
        std::string("LimitNOFILE=65536\n"), std::string("UMask=0077\n"),
        std::string("NoNewPrivileges=yes\n"), std::string("CapabilityBoundingSet=\n"),
        std::string("ProtectSystem=strict\n"), std::string("ProtectHome=yes\n"),
        std::string("PrivateTmp=yes\n"), std::string("PrivateDevices=yes\n"),
        std::string("RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6\n"),
        std::string("SystemCallArchitectures=native\n"),
        "ReadWritePaths=\"-" + (dir / "log") + "\"\n",
        "ReadWritePaths=\"-" + (dir / "cache") + "\"\n",
        "ReadWritePaths=\"-" + (windir / "VarnelSoft/Tessavo") + "\"\n",
        // The one file of the settings folder the EMIS login rewrites.
        "ReadWritePaths=\"-" + (windir / "DataClient.INI") + "\"\n",
        std::string("WantedBy=multi-user.target\n")}) {
    EXPECT_NE(unit.find(line), std::string::npos) << line << unit;
  }
  // Neither the program folder (bespoke output by default) nor a shared
  // temporary folder nor the settings folder is writable.
  for (const std::string& absent :
       {"ReadWritePaths=\"-" + (dir / "bin") + "\"", std::string("ReadWritePaths=\"-/tmp\"\n"),
        "ReadWritePaths=\"-" + windir.path() + "\""}) {
    EXPECT_EQ(unit.find(absent), std::string::npos) << absent << "\n" << unit;
  }
  // The logging settings, so that the service need not write the settings folder.
  EXPECT_EQ(ReadFile(windir / "VarnelLogging.ini"), "[Logging]\r\nLevel=2\r\nTCP=\r\nHTTP=\r\n");
  EXPECT_EQ(ModeOf(windir / "VarnelLogging.ini"), 0600u);
  // Existing ones are kept.
  std::ofstream(windir / "VarnelLogging.ini", std::ios::trunc) << "[Logging]\r\nLevel=4\r\n";
  InstallService(dir.path(), exe, windir.path(), user);
  EXPECT_EQ(ReadFile(windir / "VarnelLogging.ini"), "[Logging]\r\nLevel=4\r\n");
  // A program in a home folder, which the unit cannot hide then.
  InstallService(dir.path(), "/home/orva-test-none/bin/OrvaDataService", windir.path(), user);
  EXPECT_NE(ReadFile(path).find("ProtectHome=read-only\n"), std::string::npos);
  if (geteuid() != 0) {  // root would create the user
    EXPECT_THROW(InstallService(dir.path(), "x", "", "no-such-orva-user"), std::runtime_error);
  }
  unsetenv("ORVA_WINDIR");
  EXPECT_TRUE(UninstallService(dir.path()));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(UninstallService(dir.path()));  // already gone
  EXPECT_THROW(InstallService(dir / "missing/dir", "x", ""), std::runtime_error);
}

// The file of a database the service opens itself, whose folder it must write.
TEST(ServiceHostTest, DatabaseFilesOfConnectionStrings) {
  struct Case {
    const char* connection;
    const char* file;
  };
  const Case cases[] = {
      {"ADO?AuxDriver=MSDASQL;Driver=SQLite3;Database=/srv/r/reporting.db;StepAPI=1;",
       "/srv/r/reporting.db"},
      {"Provider=MSDASQL;Driver=SQLite3 ODBC Driver;Database=/srv/o/x.db", "/srv/o/x.db"},
      {"DBX?Database=/srv/n/native.db;", "/srv/n/native.db"},
      {"IBX?Database=/srv/f/reporting.fdb;User_Name=SYSDBA;", "/srv/f/reporting.fdb"},
      // A database server writes its own files.
      {"IBX?Database=dbhost:/srv/f/reporting.fdb;", ""},
      {"IBX?Server=dbhost;Database=/srv/f/reporting.fdb;", ""},
      {"ADO?AuxDriver=SQLOLEDB.1;Server=sql;Database=Reporting;", ""},
      {"ADO?AuxDriver=MSDASQL;Driver=PostgreSQL Unicode;Database=/not/a/file;", ""},
      // Relative to a working folder the service does not choose.
      {"DBX?Database=reporting.db;", ""},
      {"XYZ?Database=/srv/x.db;", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DatabaseFileOf(c.connection), c.file) << c.connection;
}

// Every data name's file databases, through either key or the EMIS
// plug-in's Firebird database, and the plug-in's dump folders are writable
// by the unit, whether the data name is listed or not; server databases and
// relative folders add nothing.
TEST(ServiceHostTest, UnitCoversTheFileDatabasesOfEveryDataName) {
  TempDirForTests dir(OutsideTmpForTests());
  TempDirForTests windir(OutsideTmpForTests());
  setenv("ORVA_WINDIR", windir.path().c_str(), 1);
  std::ofstream(windir / "OrvaDataServer.INI")
      << "[Databases]\r\nCount=3\r\n1=Main\r\n2=Fb\r\n3=Remote\r\n"
      << "[Main]\r\nConnectionString=ADO?AuxDriver=MSDASQL;Driver=SQLite3;Database="
      << (dir / "db1/m.db") << ";\r\nADOConnectionstring=DBX?Database=" << (dir / "db2/x.db")
      << ";\r\nInterBaseDatabaseName=" << (dir / "ib/r.fdb")
      << "\r\nErrorDumpFolder=" << (dir / "dumps")
      << "\r\n[Fb]\r\nConnectionString=IBX?Database=" << (dir / "fb/x.fdb")
      << ";\r\n[Remote]\r\nConnectionString=IBX?Database=dbhost:/srv/remote/x.fdb;\r\n"
      << "InterBaseDatabaseName=dbhost:/srv/remote/y.fdb\r\nErrorDumpFolder=dumps\r\n"
      << "[Emis]\r\nInterBaseDatabaseName=" << (dir / "ib2/e.fdb") << "\r\n"
      << "[Server]\r\nLogFile=" << (dir / "log/s.csl")
      << "\r\n[Paths]\r\nSQLScriptPath=" << (dir / "cache") << "\r\n"
      << TestSecuritySettings();
  const std::string user = getpwuid(geteuid())->pw_name;
  InstallService(dir.path(), dir / "bin/OrvaDataService", windir.path(), user);
  unsetenv("ORVA_WINDIR");
  const std::string unit = ReadFile(dir / "OrvaData.service");
  for (const char* folder : {"db1", "db2", "fb", "ib", "dumps", "ib2"}) {
    EXPECT_NE(unit.find("ReadWritePaths=\"-" + (dir / folder) + "\"\n"), std::string::npos)
        << folder << "\n"
        << unit;
  }
  EXPECT_EQ(unit.find("/srv/remote"), std::string::npos) << unit;
  EXPECT_EQ(unit.find("ReadWritePaths=\"-dumps\""), std::string::npos) << unit;
}

// The unit can write from its first start: missing folders are made for the
// service user, existing ones keep their owners and are named when that user
// cannot write them, as is each file in them it cannot write.
// dir (with the program folder bin) and the settings folder windir, both
// open to the service user; $ORVA_WINDIR names windir.
void UseAsInstallFolders(const TempDirForTests& dir, const TempDirForTests& windir) {
  chmod(dir.path().c_str(), 0755);
  chmod(windir.path().c_str(), 0755);
  setenv("ORVA_WINDIR", windir.path().c_str(), 1);
  std::filesystem::create_directories(dir / "bin");
}

TEST(ServiceHostTest, InstallMakesTheMissingFoldersForTheServiceUser) {
  if (geteuid() != 0) GTEST_SKIP() << "handing folders to another user needs root";
  const passwd* other = getpwnam("nobody");
  if (other == nullptr) GTEST_SKIP() << "no user nobody";
  const uid_t uid = other->pw_uid;
  const gid_t gid = other->pw_gid;
  TempDirForTests dir(OutsideTmpForTests());
  TempDirForTests windir(OutsideTmpForTests());
  UseAsInstallFolders(dir, windir);
  std::filesystem::create_directories(dir / "shared-cache");
  // A database folder the service user owns, with a database and log a run
  // as root left behind.
  std::filesystem::create_directories(dir / "data");
  chown((dir / "data").c_str(), uid, gid);
  std::ofstream(dir / "data/reporting.db") << "x";
  std::ofstream(dir / "data/reporting.log") << "x";
  std::ofstream(dir / "data/own.db") << "x";
  chown((dir / "data/own.db").c_str(), uid, gid);
  std::ofstream(windir / "OrvaDataServer.INI")
      << "[Databases]\r\nCount=1\r\n1=Main\r\n[Main]\r\nConnectionString=ADO?AuxDriver=MSDASQL;"
         "Driver=SQLite3;Database="
      << (dir / "data/reporting.db") << ";\r\nErrorDumpFolder=" << (dir / "dumps/emis")
      << "\r\n[Server]\r\nLogFile=" << (dir / "log/orva/OrvaDataService.csl")
      << "\r\n[Paths]\r\nSQLScriptPath=" << (dir / "shared-cache") << "\r\n"
      << TestSecuritySettings();
  // Client settings a run as root left behind.
  std::ofstream(windir / "DataClient.INI") << "[Tessavo]\r\n";
  chmod((windir / "DataClient.INI").c_str(), 0600);
  // An alias file of the settings folder names a bespoke output folder.
  std::ofstream(windir / "Site.INI") << "[Paths]\r\nDefaultOutputPath=" << (dir / "out") << "\r\n";
  const std::vector<std::string> notes =
      InstallService(dir.path(), dir / "bin/OrvaDataService", windir.path(), "nobody");
  unsetenv("ORVA_WINDIR");
  struct Case {
    std::string path;
    bool owned;  // by the service user
  };
  const Case cases[] = {{dir / "log", true},
                        {dir / "log/orva", true},
                        {dir / "dumps", true},
                        {dir / "dumps/emis", true},
                        {dir / "out", true},
                        {windir / "VarnelSoft/Tessavo", true},
                        {windir / "VarnelLogging.ini", true},
                        {windir / "registry", true},
                        {dir / "shared-cache", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    struct stat st {};
    ASSERT_EQ(stat(c.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid == uid && st.st_gid == gid, c.owned);
  }
  EXPECT_EQ(notes, (std::vector<std::string>{
                       (dir / "shared-cache") +
                           " exists and is not writable by nobody: give it to that user or let it "
                           "write there",
                       (dir / "data/reporting.db") +
                           " exists and is not writable by nobody: give it to that user",
                       (dir / "data/reporting.log") +
                           " exists and is not writable by nobody: give it to that user",
                       (windir / "DataClient.INI") +
                           " is not readable by nobody: the EMIS login cannot update it; give it "
                           "to that user"}));
  const std::string unit = ReadFile(dir / "OrvaData.service");
  EXPECT_NE(unit.find("ReadWritePaths=\"-" + (dir / "out") + "\"\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("ReadWritePaths=\"-" + (dir / "data") + "\"\n"), std::string::npos) << unit;
  EXPECT_EQ(unit.find("ReadWritePaths=\"-" + (dir / "bin") + "\""), std::string::npos) << unit;
}

// A program or settings folder behind a folder the service user cannot
// enter is refused, naming that folder, and no unit is written.
TEST(ServiceHostTest, InstallRefusesWhatTheServiceUserCannotReach) {
  if (geteuid() != 0) GTEST_SKIP() << "a folder kept from another user needs root";
  if (getpwnam("nobody") == nullptr) GTEST_SKIP() << "no user nobody";
  TempDirForTests dir(OutsideTmpForTests());
  chmod(dir.path().c_str(), 0755);
  std::filesystem::create_directories(dir / "private/bin");
  std::filesystem::create_directories(dir / "open/bin");
  std::filesystem::create_directories(dir / "windows");
  chmod((dir / "private").c_str(), 0700);
  for (const char* folder : {"open", "open/bin", "windows"}) chmod((dir / folder).c_str(), 0755);
  std::ofstream(dir / "open/bin/OrvaDataService") << "#!/bin/sh\n";
  std::ofstream(dir / "private/bin/OrvaDataService") << "#!/bin/sh\n";
  chmod((dir / "open/bin/OrvaDataService").c_str(), 0755);
  chmod((dir / "private/bin/OrvaDataService").c_str(), 0755);
  setenv("ORVA_WINDIR", (dir / "windows").c_str(), 1);
  std::ofstream(dir / "windows/OrvaDataServer.INI")
      << "[Server]\r\nLogFile=" << (dir / "log/s.csl")
      << "\r\n[Paths]\r\nSQLScriptPath=" << (dir / "cache") << "\r\n"
      << TestSecuritySettings();
  struct Case {
    std::string exe;
    std::string windir;
    std::string refusal;  // "" when installed
  };
  const Case cases[] = {
      {dir / "private/bin/OrvaDataService", dir / "windows",
       "The service user nobody cannot enter " + (dir / "private") + ", which holds the program " +
           (dir / "private/bin/OrvaDataService")},
      {dir / "open/bin/OrvaDataService", dir / "private",
       "The service user nobody cannot enter " + (dir / "private") +
           ", which holds the settings folder " + (dir / "private")},
      {dir / "open/bin/OrvaDataService", dir / "windows", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exe + " " + c.windir);
    std::filesystem::remove(dir / "OrvaData.service");
    const std::string error =
        ErrorOf([&] { InstallService(dir.path(), c.exe, c.windir, "nobody"); });
    if (c.refusal.empty()) {
      EXPECT_EQ(error, "(no error)");
      EXPECT_TRUE(std::filesystem::exists(dir / "OrvaData.service"));
      continue;
    }
    EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
    EXPECT_EQ(error.find("writable"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(dir / "OrvaData.service"));
  }
  chmod((dir / "open/bin/OrvaDataService").c_str(), 0700);
  EXPECT_NE(ErrorOf([&] {
              InstallService(dir.path(), dir / "open/bin/OrvaDataService", dir / "windows",
                             "nobody");
            }).find("The service user nobody cannot run " + (dir / "open/bin/OrvaDataService")),
            std::string::npos);
  unsetenv("ORVA_WINDIR");
}

// Each settings file of the settings folder that the service user cannot
// read is named; the service's own settings file is given to it.
TEST(ServiceHostTest, InstallNamesTheSettingsFilesTheServiceUserCannotRead) {
  if (geteuid() != 0) GTEST_SKIP() << "files kept from another user need root";
  if (getpwnam("nobody") == nullptr) GTEST_SKIP() << "no user nobody";
  TempDirForTests dir(OutsideTmpForTests());
  TempDirForTests windir(OutsideTmpForTests());
  UseAsInstallFolders(dir, windir);
  std::ofstream(windir / "OrvaDataServer.INI")
      << "[Server]\r\nLogFile=" << (dir / "log/OrvaDataService.csl")
      << "\r\n[Paths]\r\nSQLScriptPath=" << (dir / "cache") << "\r\n"
      << TestSecuritySettings();
  struct File {
    std::string name;
    mode_t mode;
    bool named;
  };
  const File files[] = {{"OrvaDataServer.INI", 0600, false},
                        {"hbwfunctions.ini", 0600, true},
                        {"DataClient.INI", 0640, true},
                        {"Site.INI", 0644, false},
                        {"notes.txt", 0600, false}};
  for (const File& f : files) {
    if (f.name != "OrvaDataServer.INI") std::ofstream(windir / f.name) << "[A]\r\n";
    chmod((windir / f.name).c_str(), f.mode);
  }
  const std::vector<std::string> notes =
      InstallService(dir.path(), dir / "bin/OrvaDataService", windir.path(), "nobody");
  unsetenv("ORVA_WINDIR");
  std::vector<std::string> unreadable;
  for (const std::string& note : notes) {
    if (note.find(" is not readable by ") != std::string::npos) unreadable.push_back(note);
  }
  const std::string why = " is not readable by nobody: give it to that user or let it read it";
  EXPECT_EQ(unreadable, (std::vector<std::string>{
                            windir / "DataClient.INI" +
                                " is not readable by nobody: the EMIS login cannot update it; "
                                "give it to that user",
                            windir / "hbwfunctions.ini" + why}));
}

// What the unit would hide or misplace is refused, naming the path, before
// anything is written: a program or settings folder under /tmp or /var/tmp
// (the unit's private /tmp hides them), a settings folder without its
// settings file, and a log or file cache left to defaults under an empty
// ProgramFilesDir, which would lie at the root of the file system.
TEST(ServiceHostTest, InstallRefusesWhatTheUnitWouldHideOrMisplace) {
  TempDirForTests dir(OutsideTmpForTests());
  TempDirForTests windir(OutsideTmpForTests());
  setenv("ORVA_WINDIR", windir.path().c_str(), 1);
  const std::string user = getpwuid(geteuid())->pw_name;
  const std::string exe = dir / "bin/OrvaDataService";
  const std::string ini = windir / "OrvaDataServer.INI";
  const std::string log = "[Server]\r\nLogFile=" + (dir / "log/s.csl") + "\r\n";
  const std::string cache = "[Paths]\r\nSQLScriptPath=" + (dir / "cache") + "\r\n";
  const bool root_had_it = std::filesystem::exists("/VarnelSoft");
  struct Case {
    std::string exe;
    std::string windir;
    std::string settings;       // "none": no settings file
    std::string program_files;  // the registry's ProgramFilesDir
    std::string refusal;        // "" when installed
  };
  const std::string tmp_exe = "/tmp/orva-none/bin/OrvaDataService";
  const std::string at_root =
      " and the registry names no ProgramFilesDir, so it would be /VarnelSoft/Tessavo/";
  const Case cases[] = {
      {exe, windir.path(), "none", "",
       "There is no settings file " + ini + " (No such file or directory): copy the sample " +
           (dir / "share/orva/OrvaDataServer.INI") + " there"},
      {exe, windir.path(), cache, "",
       "[Server] LogFile is not set in " + ini + at_root +
           "OrvaDataService.csl at the root of the file system"},
      {exe, windir.path(), log, "",
       "[Paths] SQLScriptPath is not set in " + ini + at_root +
           "FileCache at the root of the file system"},
      {tmp_exe, windir.path(), log + cache, "",
       "The program " + tmp_exe + " lies under /tmp, which the service's private /tmp hides"},
      {"/var/tmp/../../tmp/x/OrvaDataService", windir.path(), log + cache, "",
       "The program /var/tmp/../../tmp/x/OrvaDataService lies under /tmp,"},
      {"/var/tmp/x/OrvaDataService", windir.path(), log + cache, "",
       "The program /var/tmp/x/OrvaDataService lies under /var/tmp, which the service's private "
       "/tmp hides"},
      {exe, "/tmp/orva-none-windows", log + cache, "",
       "The settings folder /tmp/orva-none-windows lies under /tmp, which the service's private "
       "/tmp hides"},
      {"/tmpfiles/bin/OrvaDataService", windir.path(), log + cache, "", ""},
      // Defaults under a ProgramFilesDir that is set are taken.
      {exe, windir.path(), "", dir / "pf", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exe + " " + c.windir + " " + c.settings + " " + c.program_files);
    std::filesystem::remove(ini);
    std::filesystem::remove(dir / "OrvaData.service");
    if (c.settings != "none") std::ofstream(ini) << c.settings << TestSecuritySettings();
    {
      platform::TRegistry reg(platform::HKEY_LOCAL_MACHINE);
      ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", true));
      reg.WriteString("ProgramFilesDir", c.program_files);
    }
    const std::string error = ErrorOf([&] { InstallService(dir.path(), c.exe, c.windir, user); });
    if (c.refusal.empty()) {
      EXPECT_EQ(error, "(no error)");
      EXPECT_TRUE(std::filesystem::exists(dir / "OrvaData.service"));
      continue;
    }
    EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(dir / "OrvaData.service"));
  }
  // The log, the file cache and the bridge's product folder are one folder.
  const std::string unit = ReadFile(dir / "OrvaData.service");
  for (const std::string& folder :
       {dir / "pf/VarnelSoft/Tessavo", dir / "pf/VarnelSoft/Tessavo/FileCache"}) {
    EXPECT_NE(unit.find("ReadWritePaths=\"-" + folder + "\"\n"), std::string::npos) << unit;
  }
  EXPECT_EQ(unit.find("Varnelsoft"), std::string::npos) << unit;
  if (!root_had_it) {
    EXPECT_FALSE(std::filesystem::exists("/VarnelSoft"));
  }

  // A log and file cache that an earlier version left under the other
  // spelling stay where they are, and the unit may write there.
  std::filesystem::create_directories(dir / "pf/Varnelsoft/Tessavo/FileCache");
  std::ofstream(dir / "pf/Varnelsoft/Tessavo/OrvaDataService.log") << "earlier\n";
  std::filesystem::remove_all(dir / "pf/VarnelSoft/Tessavo/FileCache");
  std::filesystem::remove(dir / "OrvaData.service");
  EXPECT_EQ(ErrorOf([&] { InstallService(dir.path(), exe, windir.path(), user); }), "(no error)");
  const std::string earlier = ReadFile(dir / "OrvaData.service");
  for (const std::string& folder :
       {dir / "pf/Varnelsoft/Tessavo", dir / "pf/Varnelsoft/Tessavo/FileCache"}) {
    EXPECT_NE(earlier.find("ReadWritePaths=\"-" + folder + "\"\n"), std::string::npos) << earlier;
  }
  unsetenv("ORVA_WINDIR");
}

// The unit's exposure as systemd rates it stays low.
TEST(ServiceHostTest, UnitExposureIsAtMostFour) {
  if (std::system("command -v systemd-analyze >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no systemd-analyze";
  }
  TempDirForTests dir(OutsideTmpForTests());
  TempDirForTests windir(OutsideTmpForTests());
  setenv("ORVA_WINDIR", windir.path().c_str(), 1);
  std::ofstream(windir / "OrvaDataServer.INI")
      << "[Server]\r\nLogFile=" << (dir / "log/s.csl")
      << "\r\n[Paths]\r\nSQLScriptPath=" << (dir / "cache") << "\r\n"
      << TestSecuritySettings();
  const std::string user = getpwuid(geteuid())->pw_name;
  InstallService(dir.path(), dir / "OrvaDataService", windir.path(), user);
  unsetenv("ORVA_WINDIR");
  const std::string command = "systemd-analyze security --offline=true --no-pager '" +
                              (dir / "OrvaData.service") + "' >'" + (dir / "analysis.txt") +
                              "' 2>&1";
  const int status = std::system(command.c_str());
  const std::string text = ReadFile(dir / "analysis.txt");
  const std::string marker = "Overall exposure level for OrvaData.service: ";
  const size_t at = text.find(marker);
  if (at == std::string::npos)
    GTEST_SKIP() << "systemd-analyze cannot rate a unit file offline: " << text;
  EXPECT_EQ(status, 0) << text;
  const double exposure = std::stod(text.substr(at + marker.size()));
  EXPECT_LE(exposure, 4.0) << text;
}

// The program answers until SIGTERM and then ends cleanly.
TEST(ServiceHostTest, ProgramServesUntilSigterm) {
  TempDirForTests dir;
  uint16_t port = FreeLoopbackPort();
  std::ofstream(dir / "OrvaDataServer.INI") << ProgramSettings(dir, port);
  ServiceProgramForTests program(dir.path(), port);
  EXPECT_TRUE(program.WaitUntilServing());
  http::HttpClientChannel ch(
      dataservice::testing::ServiceUrl(port, "/rodl"));  // keeps its connection open
  EXPECT_EQ(ch.Get().status, 200);
  int status = program.Stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_THROW(ch.Get(), http::EHttpChannelError);
}

// The logging settings the program writes with their defaults on its first
// start are no wider than the umask it was started with allows.
TEST(ServiceHostTest, DefaultLoggingSettingsAreNoWiderThanTheUmask) {
  const struct {
    mode_t umask_value;
    mode_t mode;
  } cases[] = {{022, 0644}, {077, 0600}};
  for (const auto& c : cases) {
    TempDirForTests dir;
    const uint16_t port = FreeLoopbackPort();
    std::ofstream(dir / "OrvaDataServer.INI") << ProgramSettings(dir, port);
    const mode_t old_umask = umask(c.umask_value);
    ServiceProgramForTests program(dir.path(), port);
    umask(old_umask);
    ASSERT_TRUE(program.WaitUntilServing());
    EXPECT_EQ(ModeOf(dir / "VarnelLogging.ini"), c.mode) << std::oct << c.umask_value;
  }
}

// Without a usable message key no client could read a reply, and settings
// that cannot be read (a folder at their path keeps root out too) would pass
// for settings without one: the program does not start, and names the
// setting, never the key, or the file.
TEST(ServiceHostTest, ProgramRefusesToStartWithoutAUsableMessageKey) {
  const std::string not_hex =
      " is not a hexadecimal key (two or more of the digits 0-9 and A-F): no client could read a "
      "reply with it";
  struct Case {
    std::string key;  // "(folder)": a folder stands at the settings file's path
    std::string why;  // on stderr and, but for the folder, in the log; <file>: the file
  };
  const Case cases[] = {
      {"", "[Security] MessageKey is not set in <file>: no client could read a reply without it"},
      {"nothex", "[Security] MessageKey in <file>" + not_hex},
      {"5C19E07AQ", "[Security] MessageKey in <file>" + not_hex},
      {"7", "[Security] MessageKey in <file>" + not_hex},
      {"(folder)", "cannot read <file>: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    TempDirForTests dir;
    const uint16_t port = FreeLoopbackPort();
    const std::string file = dir / "OrvaDataServer.INI";
    if (c.key == "(folder)") {
      std::filesystem::create_directories(file);
    } else {
      std::ofstream(file) << ProgramSettings(dir, port, "",
                                             "[Security]\r\nMessageKey=" + c.key + "\r\n");
    }
    ServiceProgramForTests program(dir.path(), port, "", {0, dir / "stderr.txt"});
    const int status = program.Wait();
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string why = c.why;
    if (why.find("<file>") != std::string::npos) why.replace(why.find("<file>"), 6, file);
    const std::string err = ReadFile(dir / "stderr.txt");
    EXPECT_EQ(err, "OrvaDataService: " + why + "\n");
    if (c.key.size() > 1 && c.key != "(folder)") {
      EXPECT_EQ(err.find(c.key), std::string::npos) << err;
      EXPECT_NE(ReadFile(dir / "log.log").find("Error: " + why + "\n"), std::string::npos)
          << ReadFile(dir / "log.log");
    }
  }
}

// Number settings that are not numbers in range start the service on the
// value used in their place, each named once on standard error and in the
// log with its file and value; a hexadecimal number is a number.
TEST(ServiceHostTest, ProgramNamesTheNumberSettingsItCannotUse) {
  TempDirForTests dir;
  const uint16_t port = FreeLoopbackPort();
  std::ofstream(dir / "OrvaDataServer.INI") << ProgramSettings(
      dir, port,
      "MaxPoolSize=lots\r\nIdleSeconds=ten\r\nMaxRequestSizeMB=-5\r\nMaxConnections=1e3\r\n"
      "PoolTimeoutSeconds=-1\r\nPoolWaitSeconds=99999999999\r\nStopGraceSeconds=\r\n"
      "ReadTimeoutSeconds=0x10\r\nPluginWaitSeconds=0\r\nCommandTimeoutSeconds=0\r\n");
  ServiceProgramForTests program(dir.path(), port, "", {0, dir / "stderr.txt"});
  ASSERT_TRUE(program.WaitUntilServing());
  EXPECT_EQ(TestProxy(port)->CheckConnection(), 1);
  EXPECT_EQ(program.Stop(SIGTERM), 0);
  const std::string err = ReadFile(dir / "stderr.txt");
  const std::string log = ReadFile(dir / "log.log");
  const std::string in = " in " + (dir / "OrvaDataServer.INI") + " is not a whole number of ";
  for (const std::string& note :
       {"[Server] MaxPoolSize=lots" + in + "1 or more; using 300",
        "[Server] IdleSeconds=ten" + in + "1 or more; using 10",
        "[Server] MaxRequestSizeMB=-5" + in + "1 or more; using 256",
        "[Server] MaxConnections=1e3" + in + "1 or more; using 1000",
        "[Server] PoolTimeoutSeconds=-1" + in + "0 or more; using 60",
        "[Server] PoolWaitSeconds=99999999999" + in + "0 or more; using 30",
        "[Server] PluginWaitSeconds=0" + in + "1 or more; using 120",
        "[Server] CommandTimeoutSeconds=0" + in + "1 or more; using 900"}) {
    EXPECT_NE(err.find("OrvaDataService: " + note + "\n"), std::string::npos) << note << err;
    EXPECT_EQ(err.find(note), err.rfind(note)) << err;
    EXPECT_NE(log.find("Settings: " + note + "\n"), std::string::npos) << note << log;
  }
  EXPECT_EQ(err.find("ReadTimeoutSeconds"), std::string::npos) << err;
  EXPECT_EQ(err.find("StopGraceSeconds"), std::string::npos) << err;
}

// A port that cannot be read stops the start, naming the setting on
// standard error and in the log, rather than leaving the service on a port
// no client looks at.
TEST(ServiceHostTest, ProgramRefusesToStartOnAPortItCannotRead) {
  for (const char* port : {"99999", "18x39", "0", "-1"}) {
    SCOPED_TRACE(port);
    TempDirForTests dir;
    std::string settings = ProgramSettings(dir, 0);
    const std::string listed = "\r\nPort=0\r\n";
    settings.replace(settings.find(listed), listed.size(),
                     std::string("\r\nPort=") + port + "\r\n");
    std::ofstream(dir / "OrvaDataServer.INI") << settings;
    ServiceProgramForTests program(dir.path(), 0, "", {0, dir / "stderr.txt"});
    const int status = program.Wait();
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string why = std::string("[Server] Port=") + port + " in " +
                            (dir / "OrvaDataServer.INI") + " is not a port number (1 to 65535)";
    EXPECT_EQ(ReadFile(dir / "stderr.txt"), "OrvaDataService: " + why + "\n");
    EXPECT_NE(ReadFile(dir / "log.log").find("Error: " + why + "\n"), std::string::npos)
        << ReadFile(dir / "log.log");
  }
}

// A log the service cannot write (its folder a file, or a folder at its
// path: root is kept out too) is named on standard error, once; the service
// serves without it.
TEST(ServiceHostTest, ProgramSaysWhenItCannotWriteItsLog) {
  struct Case {
    std::string log_file;  // [Server] LogFile, under the test folder
    std::string reason;
  };
  const Case cases[] = {{"file/OrvaDataService.csl", "Not a directory"},
                        {"folder/OrvaDataService.csl", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log_file);
    TempDirForTests dir;
    std::ofstream(dir / "file") << "x";
    std::filesystem::create_directories(dir / "folder/OrvaDataService.log");
    const uint16_t port = FreeLoopbackPort();
    std::string settings = ProgramSettings(dir, port);
    const std::string listed = "LogFile=" + (dir / "log.csl");
    settings.replace(settings.find(listed), listed.size(), "LogFile=" + (dir / c.log_file));
    std::ofstream(dir / "OrvaDataServer.INI") << settings;
    ServiceProgramForTests program(dir.path(), port, "", {0, dir / "stderr.txt"});
    ASSERT_TRUE(program.WaitUntilServing());
    EXPECT_EQ(TestProxy(port)->CheckConnection(), 1);
    EXPECT_EQ(program.Stop(SIGTERM), 0);
    const std::string log = dir / std::filesystem::path(c.log_file).replace_extension(".log");
    const std::string err = ReadFile(dir / "stderr.txt");
    const std::string start = "OrvaDataService: Cannot open " + log + ": ";
    EXPECT_TRUE(err.starts_with(start)) << err;
    EXPECT_TRUE(err.ends_with(c.reason + "; the service runs without its log\n")) << err;
    EXPECT_EQ(err.find(start), err.rfind(start)) << err;
  }
}

// A database that cannot be opened is named in the reply and in the log, by
// its data name and its file or else its connection string without the
// password: as the default connection, which every call takes, and as one a
// call names.
TEST(ServiceHostTest, ADatabaseThatCannotBeOpenedIsNamed) {
  const std::string remote =
      "ADO?AuxDriver=MSDASQL;Driver=NoSuchOrvaDriver;Server=db.example;Database=reports;UID=orva;";
  for (const bool as_default : {true, false}) {
    SCOPED_TRACE(as_default);
    TempDirForTests dir;
    const uint16_t port = FreeLoopbackPort();
    const std::string lost = dir / "missing/m.db";
    std::ofstream(dir / "OrvaDataServer.INI")
        << "[Databases]\r\nCount=2\r\n1=Main\r\n2=Remote\r\n[Main]\r\nConnectionString="
           "ADO?AuxDriver=MSDASQL;Driver=SQLite3;Database="
        << (as_default ? lost : dir / "m.db") << ";\r\n[Remote]\r\nConnectionString=" << remote
        << "PWD=Pw-Secret-7;\r\n[Server]\r\nPort=" << port << "\r\nLogFile=" << (dir / "log.csl")
        << "\r\n"
        << TestSecuritySettings();
    ServiceProgramForTests program(dir.path(), port);
    ASSERT_TRUE(program.WaitUntilServing());
    const std::string named = as_default
                                  ? "Cannot open data name \"Main\" (file " + lost + "): "
                                  : "Cannot open data name \"Remote\" (" + remote + "PWD=;): ";
    // Both calls: the second takes its connection inside its error frame.
    for (int call = 0; call < 2; ++call) {
      const std::string error = ErrorOf([&] {
        if (call == 0) TestProxy(port)->TableExists("Remote", "T");
        if (call == 1) TestProxy(port)->GetDataAndSchema("Remote", "SELECT 1", -1);
      });
      EXPECT_TRUE(error.starts_with(ServerError(named))) << error;
      EXPECT_EQ(error.find("Pw-Secret-7"), std::string::npos) << error;
    }
    EXPECT_EQ(program.Stop(SIGTERM), 0);
    const std::string log = ReadFile(dir / "log.log");
    EXPECT_EQ(log.find("Pw-Secret-7"), std::string::npos) << log;
    size_t lines = 0;
    for (size_t at = log.find("Error: " + named); at != std::string::npos;
         at = log.find("Error: " + named, at + 1)) {
      ++lines;
    }
    EXPECT_EQ(lines, 2u) << log;
  }
}

// SIGHUP reopens the log, so that a rotation tool can move it away: the
// next line goes to a new file at its path. SIGUSR1 and SIGUSR2 change
// nothing: the service goes on serving and ends cleanly at SIGTERM.
TEST(ServiceHostTest, HangupReopensTheLogAndUserSignalsAreIgnored) {
  TempDirForTests dir;
  const uint16_t port = FreeLoopbackPort();
  std::ofstream(dir / "OrvaDataServer.INI") << ProgramSettings(dir, port);
  ServiceProgramForTests program(dir.path(), port);
  ASSERT_TRUE(program.WaitUntilServing());
  const std::string log = dir / "log.log", moved = dir / "log.log.1";
  ASSERT_TRUE(std::filesystem::exists(log));
  ASSERT_EQ(std::rename(log.c_str(), moved.c_str()), 0);
  // Sent before the SIGHUP, so that a signal that ended the program would
  // leave no new log.
  kill(program.pid(), SIGUSR1);
  kill(program.pid(), SIGUSR2);
  kill(program.pid(), SIGHUP);
  const std::string line =
      ": SIGHUP: log files reopened; other settings take effect at the next start\n";
  EXPECT_TRUE(PollUntil([&] { return ReadFile(log).find(line) != std::string::npos; },
                        std::chrono::seconds(10)))
      << ReadFile(log);
  EXPECT_EQ(ReadFile(moved).find(line), std::string::npos);
  EXPECT_EQ(TestProxy(port)->CheckConnection(), 1);
  const int status = program.Stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Logging settings the service can neither read nor write (a folder stands
// at their path, which keeps out root as well) do not stop it: it serves on
// the default settings and says so once, in its log and on stderr.
TEST(ServiceHostTest, ProgramStartsOnDefaultLoggingSettingsWhenItCannotWriteThem) {
  TempDirForTests dir;
  const uint16_t port = FreeLoopbackPort();
  std::ofstream(dir / "OrvaDataServer.INI") << ProgramSettings(dir, port);
  std::filesystem::create_directories(dir / "VarnelLogging.ini");
  ServiceProgramForTests program(dir.path(), port, "", {0, dir / "stderr.txt"});
  ASSERT_TRUE(program.WaitUntilServing());
  EXPECT_EQ(program.Stop(SIGTERM), 0);
  const std::string warning = "Unable to write to " + (dir / "VarnelLogging.ini") +
                              ": it is not a regular file; logging on the default settings";
  const std::string err = ReadFile(dir / "stderr.txt");
  EXPECT_NE(err.find("OrvaDataService: " + warning + "\n"), std::string::npos) << err;
  EXPECT_EQ(err.find(warning), err.rfind(warning)) << err;
  const std::string log = ReadFile(dir / "log.log");
  EXPECT_NE(log.find("Log Started"), std::string::npos) << log;
  EXPECT_NE(log.find(warning), std::string::npos) << log;
  EXPECT_EQ(log.find(warning), log.rfind(warning)) << log;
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
    if (kind == "POSIX" && access == "READ" && pid_text == owner && device_inode.ends_with(inode)) {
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
  std::ofstream(dir / "OrvaDataServer.INI") << ProgramSettings(dir, port, "StopGraceSeconds=1\r\n");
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
  EXPECT_TRUE(
      PollUntil([&] { return ReadsFile(program.pid(), dir / "m.db"); }, std::chrono::seconds(30)))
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

// Whether a keyed call on a new connection is answered within wait.
bool AnsweredWithin(uint16_t port, std::chrono::seconds wait) {
  auto proxy = TestProxy(port);
  return PollUntil(
      [&] {
        try {
          return proxy->CheckConnection() == 1;
        } catch (const std::exception&) {
          return false;
        }
      },
      wait);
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
  EXPECT_TRUE(AnsweredWithin(port, std::chrono::seconds(5)));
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

// Connections without the key that send only a request head claiming the
// largest body hold none of the request memory: keyed calls go on being
// answered while they wait.
TEST(ServiceHostTest, HeadOnlyClaimsLeaveKeyedCallsServed) {
  TempDirForTests dir;
  const uint16_t port = FreeLoopbackPort();
  std::ofstream(dir / "OrvaDataServer.INI") << ProgramSettings(dir, port);
  ServiceProgramForTests program(dir.path(), port);
  ASSERT_TRUE(program.WaitUntilServing());
  std::vector<http::testing::RawClient> claims;
  for (int i = 0; i < 4; ++i) {
    claims.emplace_back(port);
    ASSERT_TRUE(
        claims.back().Send("POST /Bin HTTP/1.1\r\nHost: x\r\nContent-Length: 268435456\r\n\r\n"));
  }
  auto proxy = TestProxy(port);
  for (int call = 0; call < 3; ++call) {
    EXPECT_EQ(proxy->ExecuteSQL("Main", "CREATE TABLE t" + std::to_string(call) + " (a INTEGER)"),
              0);
  }
  for (http::testing::RawClient& claim : claims) EXPECT_TRUE(claim.Quiet());
}

// The descriptors a process holds.
size_t DescriptorsOf(pid_t pid) {
  size_t n = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end;
       !ec && it != end; it.increment(ec)) {
    ++n;
  }
  return n;
}

// An ExecuteSQL request in the test envelope, as an HTTP request closing its
// connection after the reply: its head, which asks to be told to go on, and
// its body apart.
struct KeyedRequest {
  std::string head, body;
};
KeyedRequest KeyedExecuteSQL(const std::string& data_name, const std::string& sql) {
  wire::TROBinMessage m;
  m.InitializeRequestMessage(nullptr, rpc::kLibraryName, rpc::kServiceName, "ExecuteSQL");
  m.WriteParam("vDataname", data_name);
  m.WriteParam("vSQL", sql);
  m.FinalizeMessage();
  wire::MemoryStream raw, wrapped;
  m.WriteToStream(raw);
  TestEnvelope().Encrypt(raw, wrapped);
  std::string body(wrapped.View());
  return {
      "POST /Bin HTTP/1.1\r\nHost: x\r\nConnection: close\r\nExpect: 100-continue\r\n"
      "Content-Length: " +
          std::to_string(body.size()) + "\r\n\r\n",
      std::move(body)};
}

// What a reply to a keyed request says: its status, and the name of the
// message it holds or the error it carries.
std::string KeyedReplyText(const std::string& reply) {
  const size_t body = reply.find("\r\n\r\n");
  if (reply.rfind("HTTP/1.1 ", 0) != 0 || body == std::string::npos) return "no reply: " + reply;
  wire::MemoryStream in(reply.substr(body + 4)), plain;
  try {
    TestEnvelope().Decrypt(in, plain);
    plain.Rewind();
    wire::TROBinMessage m;
    m.ReadFromStream(plain);
    return reply.substr(9, 3) + " " + m.MessageName();
  } catch (const std::exception& e) {
    return reply.substr(9, 3) + " " + e.what();
  }
}

// One connection without the key that began a request and sends a byte of
// it every so often, as a client holding a connection open would.
struct KeylessConnection {
  int fd = -1;
  std::string received;
  bool closed = false;  // by the service
};

// With the descriptor limit lowered, keyless connections far past the
// connection cap, each sending a byte every so often, leave calls of key
// holders that arrive meanwhile their databases: those past the cap are
// answered 503 and closed though they go on sending, and the service never
// reaches its descriptor limit. Each keyed call opens a data name not opened
// before; its connection was made before the load, its request completes
// during it.
TEST(ServiceHostTest, KeylessConnectionsPastTheCapLeaveKeyedCallsTheirDescriptors) {
  TempDirForTests dir;
  const uint16_t port = FreeLoopbackPort();
  const std::vector<std::string> names = {"Second", "Third", "Fourth", "Fifth"};
  std::string settings = ProgramSettings(dir, port, "MaxPoolSize=8\r\n");
  const std::string count = "Count=1\r\n1=Main\r\n";
  std::string listed = "Count=" + std::to_string(names.size() + 1) + "\r\n1=Main\r\n";
  for (size_t i = 0; i < names.size(); ++i) {
    listed += std::to_string(i + 2) + "=" + names[i] + "\r\n";
    settings += "[" + names[i] + "]\r\nConnectionString=ADO?AuxDriver=MSDASQL;Driver=SQLite3;" +
                "Database=" + (dir / (names[i] + ".db")) + ";\r\n";
  }
  settings.replace(settings.find(count), count.size(), listed);
  std::ofstream(dir / "OrvaDataServer.INI") << settings;
  constexpr rlim_t kLimit = 256;
  ServiceProgramForTests program(dir.path(), port, "", {kLimit, ""});
  ASSERT_TRUE(program.WaitUntilServing());

  // The keyed calls' heads are read (the service says to go on) before the
  // load comes: from then on their connections are no idle ones to make
  // room with.
  std::vector<http::testing::RawClient> keyed;
  std::vector<KeyedRequest> requests;
  for (const std::string& name : names) {
    requests.push_back(KeyedExecuteSQL(name, "CREATE TABLE t (a INTEGER)"));
    keyed.emplace_back(port);
    ASSERT_TRUE(keyed.back().Send(requests.back().head));
    std::string go_on;
    keyed.back().Read(go_on, std::chrono::seconds(30), "\r\n\r\n");
    ASSERT_EQ(go_on, "HTTP/1.1 100 Continue\r\n\r\n");
  }

  // More keyless connections than the service has descriptors.
  constexpr size_t kKeyless = kLimit + 100;
  std::vector<KeylessConnection> keyless(kKeyless);
  for (KeylessConnection& k : keyless) {
    k.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(k.fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(k.fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << strerror(errno);
    // A head that a byte more at a time never ends.
    const std::string start = "POST /Bin HTTP/1.1\r\nX: ";
    send(k.fd, start.data(), start.size(), MSG_NOSIGNAL);
  }
  // The load's rounds, on a thread of their own while the keyed calls run:
  // what came is read, then every connection still open sends a byte.
  std::atomic<bool> stop{false};
  std::atomic<size_t> closed{0};
  std::atomic<size_t> most_descriptors{0};
  std::thread load([&] {
    for (size_t round = 0; !stop && round < 400; ++round) {
      std::vector<pollfd> open;
      for (const KeylessConnection& k : keyless) {
        if (!k.closed) open.push_back({k.fd, POLLIN, 0});
      }
      poll(open.data(), open.size(), 50);
      for (KeylessConnection& k : keyless) {
        if (k.closed) continue;
        char buf[1024];
        ssize_t n;
        while ((n = recv(k.fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) k.received.append(buf, n);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
          k.closed = true;
          ++closed;
          continue;
        }
        send(k.fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      most_descriptors = std::max<size_t>(most_descriptors, DescriptorsOf(program.pid()));
    }
  });
  // Once the load has been turned away a good while: the keyed calls'
  // requests complete.
  EXPECT_TRUE(PollUntil([&] { return closed >= kKeyless - kLimit; }, std::chrono::seconds(30)))
      << closed << " keyless connections closed by the service";
  for (size_t i = 0; i < keyed.size(); ++i) {
    SCOPED_TRACE(names[i]);
    ASSERT_TRUE(keyed[i].Send(requests[i].body));
    std::string reply;
    EXPECT_EQ(keyed[i].Read(reply, std::chrono::seconds(30)),
              http::testing::RawClient::End::kClosed);
    EXPECT_EQ(KeyedReplyText(reply), "200 ExecuteSQLResponse");
  }
  stop = true;
  load.join();

  EXPECT_LT(most_descriptors, kLimit);
  size_t turned_away = 0;
  for (const KeylessConnection& k : keyless) {
    if (!k.closed) continue;
    // Closed with the 503, or without a word when it was still counted idle
    // (nothing of it read yet) and made room for a newer one.
    if (k.received.empty()) continue;
    ++turned_away;
    EXPECT_EQ(k.received.rfind("HTTP/1.1 503 ", 0), 0u) << k.received;
    EXPECT_TRUE(k.received.ends_with("503 Service Unavailable: too many connections"))
        << k.received;
  }
  EXPECT_GE(closed, kKeyless - kLimit);
  EXPECT_GT(turned_away, 0u);
  for (const KeylessConnection& k : keyless) close(k.fd);
  // Once the load has gone, calls on new connections are served again.
  EXPECT_TRUE(AnsweredWithin(port, std::chrono::seconds(30)));
}

// The peak of the resident memory of a process, in bytes (0: unknown).
size_t PeakMemoryOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  }
  return 0;
}

// Bodies sent without the key, whose first block deciphers to a length just
// under the request size limit, several at once, twice over, hold no room
// for what they state: the service's peak memory grows by far less than
// those lengths together. (The key only builds the bodies.)
TEST(ServiceHostTest, LengthsThatKeylessBodiesStateHoldNoMemory) {
  TempDirForTests dir;
  const uint16_t port = FreeLoopbackPort();
  constexpr size_t kLimit = 32u << 20;
  std::ofstream(dir / "OrvaDataServer.INI")
      << ProgramSettings(dir, port, "MaxRequestSizeMB=32\r\n");
  ServiceProgramForTests program(dir.path(), port);
  ASSERT_TRUE(program.WaitUntilServing());
  std::string plain(1u << 20, '\0');
  const uint32_t stated = kLimit - 1;
  std::memcpy(plain.data(), &stated, sizeof stated);
  std::mt19937 random(7);
  for (size_t i = sizeof stated; i < plain.size(); ++i) plain[i] = static_cast<char>(random());
  wire::MemoryStream source(plain), wrapped;
  wire::PackStream(source, wrapped, kTestMessageKey, false, wire::tetBlowfish, "");
  std::string body = wrapped.Release();
  body[7] = 3;  // compressed and enciphered
  EXPECT_EQ(HttpClientChannel(ServiceUrl(port)).Post(body).body, wire::kCannotUnwrapText);
  const size_t before = PeakMemoryOf(program.pid());
  ASSERT_GT(before, 0u);
  constexpr int kBodies = 4;
  for (int round = 0; round < 2; ++round) {
    std::vector<std::future<http::HttpReply>> posts;
    for (int i = 0; i < kBodies; ++i) {
      posts.push_back(std::async(std::launch::async,
                                 [&] { return HttpClientChannel(ServiceUrl(port)).Post(body); }));
    }
    for (auto& p : posts) EXPECT_EQ(p.get().body, wire::kCannotUnwrapText);
  }
  const size_t grown = PeakMemoryOf(program.pid()) - before;
  EXPECT_LT(grown, kBodies * kLimit / 2) << grown / (1 << 20) << " MB";
}

// While slow senders, heads and bodies, hold every connection the service
// takes, and a new one comes every round as those that gave way go, keyed
// calls on new connections are served, and a request uploaded at a steady
// ordinary rate all the while is not cut.
TEST(ServiceHostTest, SlowSendersAtTheCapLeaveKeyedCallsServed) {
  TempDirForTests dir;
  const uint16_t port = FreeLoopbackPort();
  constexpr int kCap = 16;
  std::ofstream(dir / "OrvaDataServer.INI")
      << ProgramSettings(dir, port,
                         "MaxConnections=" + std::to_string(kCap) +
                             "\r\nSlowRequestSeconds=1\r\nMinRequestBytesPerSecond=100\r\n");
  ServiceProgramForTests program(dir.path(), port);
  ASSERT_TRUE(program.WaitUntilServing());

  // About 3 KB, sent at 1 KB a second: ten times the least rate.
  std::string literal;
  std::mt19937 random(3);
  for (int i = 0; i < 6000; ++i) literal += "0123456789abcdef"[random() % 16];
  const KeyedRequest upload =
      KeyedExecuteSQL("Main", "CREATE TABLE steady (a TEXT DEFAULT '" + literal + "')");
  const std::string upload_head =
      std::regex_replace(upload.head, std::regex("Expect: 100-continue\r\n"), std::string());
  http::testing::RawClient steady(port);
  ASSERT_TRUE(steady.Send(upload_head));
  ASSERT_GT(upload.body.size(), 2000u);
  const size_t descriptors = DescriptorsOf(program.pid());

  // A byte every 200 ms from each sender: 5 bytes a second.
  std::atomic<bool> stop{false};
  // The upload's rate counts from its first byte: its body follows at once,
  // however long the senders below take to fill the cap.
  std::thread uploader([&] {
    for (size_t at = 0; at < upload.body.size() && !stop; at += 100) {
      if (!steady.Send(std::string_view(upload.body).substr(at, 100))) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::atomic<int> given_way{0};
  const auto attack_start = std::chrono::steady_clock::now();
  std::thread attack([&] {
    std::vector<std::unique_ptr<http::testing::RawClient>> senders;
    const auto add = [&] {
      const bool head = senders.size() % 2 == 0;
      senders.push_back(std::make_unique<http::testing::RawClient>(port));
      senders.back()->Send(head
                               ? "POST /Bin HTTP/1.1\r\nHost: x\r\nX-a: "
                               : "POST /Bin HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n");
    };
    for (int i = 0; i < kCap; ++i) add();
    for (int round = 0; !stop && round < 500; ++round) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      for (auto& s : senders) {
        if (s && !s->Send("a")) {
          s.reset();
          ++given_way;
        }
      }
      add();
    }
  });
  // The senders hold the cap.
  ASSERT_TRUE(PollUntil([&] { return DescriptorsOf(program.pid()) >= descriptors + kCap - 1; },
                        std::chrono::seconds(20)));
  const auto keyed_call = [&] {
    try {
      return TestProxy(port)->CheckConnection() == 1;
    } catch (const std::exception&) {
      return false;
    }
  };
  // Once the first senders have held their connections past the bound, a
  // call every 200 ms, as an ordinary client makes them. Before then a call
  // may still find a place the senders have yet to take, and the calls after
  // it none.
  std::this_thread::sleep_until(attack_start + std::chrono::seconds(1));
  EXPECT_TRUE(PollUntil(keyed_call, std::chrono::seconds(20)));
  int served = 0;
  for (int call = 0; call < 20; ++call) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    served += keyed_call() ? 1 : 0;
  }
  EXPECT_EQ(served, 20);
  uploader.join();
  std::string reply;
  steady.Read(reply, std::chrono::seconds(30));
  EXPECT_EQ(KeyedReplyText(reply), "200 ExecuteSQLResponse");
  stop = true;
  attack.join();
  EXPECT_GT(given_way, 0);
}

// Random blocks in an envelope marked compressed and enciphered, as a sender
// without the key would post them to learn what they decipher to, are each
// answered with the one refusal text, whatever they decipher to; what was
// wrong (the length a block states against the limit, or that it reads as
// no length) is logged with the client's address.
TEST(ServiceHostTest, RefusedEnvelopesTellNothingOfWhatTheyDecipherTo) {
  TempDirForTests dir;
  const uint16_t port = FreeLoopbackPort();
  std::ofstream(dir / "OrvaDataServer.INI") << ProgramSettings(dir, port, "MaxRequestSizeMB=1\r\n");
  ServiceProgramForTests program(dir.path(), port);
  ASSERT_TRUE(program.WaitUntilServing());
  const std::string header("rorocks\x03\0\0\0\x02\0\0\0", 15);
  std::mt19937 random(55);
  HttpClientChannel ch(ServiceUrl(port));
  std::set<std::string> answers;
  const auto post_random_block = [&] {
    std::string block(8, '\0');
    for (char& b : block) b = static_cast<char>(random());
    const http::HttpReply r = ch.Post(header + block);
    answers.insert(std::to_string(r.status) + " " + r.body);
    return block;
  };
  // The first blocks' details, checked before the text log is rotated.
  constexpr int kLogged = 30;
  std::vector<std::string> logged;
  for (int i = 0; i < kLogged; ++i) {
    const std::string block = post_random_block();
    // What the block deciphers to, as the reader finds it (flags 2: deciphered only).
    wire::MemoryStream wrapped(std::string("rorocks\x02\0\0\0\x02\0\0\0", 15) + block), plain;
    wire::UnpackStream(wrapped, plain, kTestMessageKey, "");
    int32_t stated = 0;
    std::memcpy(&stated, plain.View().data(), sizeof stated);
    logged.push_back(stated > (1 << 20) ? "The enveloped message states " + std::to_string(stated) +
                                              " bytes, more than the limit of 1048576 bytes"
                     : stated < 0 ? "Stream read error"
                                  : "");
  }
  const std::string log = ReadFile(dir / "log.log");
  const std::string refused = "Request refused from 127.0.0.1: the envelope cannot be taken off (";
  size_t at = 0;
  for (const std::string& detail : logged) {
    at = log.find(refused, at);
    ASSERT_NE(at, std::string::npos) << log;
    at += refused.size();
    if (!detail.empty()) {
      EXPECT_EQ(log.substr(at, detail.size() + 1), detail + ")");
    }
  }
  for (int i = kLogged; i < 400; ++i) post_random_block();
  EXPECT_EQ(answers, std::set<std::string>{"500 " + std::string(wire::kCannotUnwrapText)});
}

// Whether address:port accepts a connection and answers an HTTP request.
bool Answers(const std::string& address, uint16_t port) {
  sockaddr_storage a{};
  socklen_t size = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
  if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    size = sizeof *v4;
  } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    size = sizeof *v6;
  } else {
    return false;
  }
  const int fd = socket(a.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool answered = false;
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), size) == 0) {
    const std::string request = "GET /rodl HTTP/1.0\r\n\r\n";
    char reply[16] = {};
    answered = send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                   static_cast<ssize_t>(request.size()) &&
               recv(fd, reply, 12, MSG_WAITALL) == 12 && std::string(reply) == "HTTP/1.0 200";
  }
  if (fd >= 0) close(fd);
  return answered;
}

// [Server] ListenAddress names where the service listens, IPv4 and IPv6
// alike; without it the service listens on every IPv4 address, as before.
TEST(ServiceHostTest, ServiceListensWhereTheSettingsSay) {
  const struct {
    std::string listen;  // empty: no ListenAddress
    std::vector<std::string> answering, silent;
  } cases[] = {
      {"", {"127.0.0.1", "127.0.0.2"}, {"::1"}},
      {"127.0.0.1", {"127.0.0.1"}, {"127.0.0.2", "::1"}},
      {" 127.0.0.2 , ::1 ", {"127.0.0.2", "::1"}, {"127.0.0.1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listen);
    TempDirForTests dir;
    const uint16_t port = FreeLoopbackPort();
    std::ofstream(dir / "OrvaDataServer.INI")
        << ProgramSettings(dir, port, c.listen.empty() ? "" : "ListenAddress=" + c.listen + "\r\n");
    ServiceProgramForTests program(dir.path(), port);
    ASSERT_TRUE(PollUntil([&] { return Answers(c.answering[0], port); }, std::chrono::seconds(30)));
    for (const std::string& address : c.answering) EXPECT_TRUE(Answers(address, port)) << address;
    for (const std::string& address : c.silent) EXPECT_FALSE(Answers(address, port)) << address;
  }
}

// A ListenAddress that is not a list of IP addresses stops the start, named
// with its file and value, rather than leaving the port open wider than asked.
TEST(ServiceHostTest, ProgramRefusesToStartOnAListenAddressItCannotRead) {
  const struct {
    std::string listen;
    std::string bad;
  } cases[] = {
      {"localhost", "\"localhost\""},
      {"127.0.0.1,,::1", "an empty entry"},
      {"127.0.0.1, 10.0.0.300", "\"10.0.0.300\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listen);
    TempDirForTests dir;
    const uint16_t port = FreeLoopbackPort();
    std::ofstream(dir / "OrvaDataServer.INI")
        << ProgramSettings(dir, port, "ListenAddress=" + c.listen + "\r\n");
    ServiceProgramForTests program(dir.path(), port, "", {0, dir / "stderr.txt"});
    const int status = program.Wait();
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadFile(dir / "stderr.txt"),
              "OrvaDataService: [Server] ListenAddress=" + c.listen + " in " +
                  (dir / "OrvaDataServer.INI") + ": " + c.bad +
                  " is not an IPv4 or IPv6 address (the setting takes one, or several separated "
                  "by commas)\n");
  }
}

}  // namespace
}  // namespace orva::dataservice
