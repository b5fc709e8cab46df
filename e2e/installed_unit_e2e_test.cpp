// End to end under the installed unit: OrvaDataService --install's unit run
// the way systemd runs it (UnitSandboxForTests: the file system read-only but
// for the unit's ReadWritePaths, a private /tmp, the service user), with the
// EMIS plug-in and the EMIS API stand-in it starts, writing only where the
// unit lets them.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "data/backends_for_tests.h"
#include "data/command.h"
#include "data/connection.h"
#include "data/connection_string.h"
#include "data/dataset.h"
#include "dataservice/service_for_tests.h"
#include "dataservice/service_install.h"
#include "dataservice/service_unit.h"
#include "e2e/emis_documents_for_tests.h"
#include "platform/automation/child_processes_for_tests.h"
#include "platform/concurrency/poll_until_for_tests.h"
#include "platform/os/profile.h"
#include "platform/os/temp_dir_for_tests.h"
#include "platform/text/ansi.h"

namespace orva::e2e {
namespace {

using dataservice::testing::ErrorOf;
using dataservice::testing::FreeLoopbackPort;
using dataservice::testing::OutsideTmpForTests;
using dataservice::testing::ProgramsOutsideTmpForTests;
using dataservice::testing::ServiceProgramForTests;
using dataservice::testing::TestProxy;
using dataservice::testing::TestSecuritySettings;
using dataservice::testing::UnitSandboxForTests;
using e2e::testing::CodedRequest;
using e2e::testing::kOrganisation;
using platform::testing::TempDirForTests;
using ::testing::HasSubstr;

// Written as the [HostInterface] ClassName, so the service looks the plug-in up by this ProgID;
// the plug-in is registered under it by its /regserver run below.
constexpr char kPluginProgID[] = "VrEMISOrvaServerIF.LVOrvaServerIF";
// The alias passed to each login; after the first login the test expects DataClient.INI to hold it
// without its last ~-separated field, and SQLPassword to be gone.
constexpr char kAlias[] = "1~EMIS~practice~b~c~6~x~JS~emis-Pw3?";

// The result of stat is ignored, so a missing path gives a zeroed struct: st_uid 0 and st_mode 0.
// The checks that use it then fail instead of crashing.
struct stat StatOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st;
}

// Runs a command as user; its exit status.
int RunAs(const std::string& user, const std::string& command) {
  // std::system returns the raw wait status, so 0 means the command ran and exited with 0. The
  // command reaches the shell exactly as written, so callers quote any paths themselves.
  return std::system(("runuser -u " + user + " -- " + command).c_str());
}

// The sandbox the test below relies on: the unit's program runs as its user
// with its umask, writes its ReadWritePaths only and sees a /tmp of its own.
TEST(InstalledUnitE2ETest, SandboxKeepsToTheUnit) {
  // Skips, as the message says, when the unit's sandbox cannot be built without root.
  if (!UnitSandboxForTests::Possible()) GTEST_SKIP() << "the unit's sandbox needs root";
  // The probe unit runs as nobody, so the test needs that user.
  if (getpwnam("nobody") == nullptr) GTEST_SKIP() << "no user nobody";
  // The folder is kept out of /tmp because the unit gets a private /tmp. Paths handed to the probe
  // through PROBE must resolve to the same files inside the unit.
  TempDirForTests dir(OutsideTmpForTests());
  // The probe must not see this folder, since PrivateTmp gives it a /tmp of its own.
  TempDirForTests host_tmp;  // in this process's /tmp
  chmod(dir.path().c_str(), 0755);
  std::filesystem::create_directories(dir / "rw");
  chmod((dir / "rw").c_str(), 0777);
  chmod(dir.path().c_str(), 0777);  // only the mount keeps the program out
  // Each check prints only when the sandbox fails to hold. When everything holds, the report is
  // just the output of id -un, and that last command sets the script's exit status.
  TempDirForTests::WriteFile(dir / "probe",
                             "#!/bin/sh\n"
                             "touch \"$PROBE/rw/made\"\n"
                             "touch \"$PROBE/outside\" 2>/dev/null && echo wrote outside\n"
                             "[ -e \"$HOST_TMP\" ] && echo saw the host /tmp\n"
                             "touch /tmp/own || echo no /tmp\n"
                             "id -un\n");
  chmod((dir / "probe").c_str(), 0755);
  // UMask=0077 turns touch's 0666 into 0600. The "-" prefix makes systemd ignore a ReadWritePaths
  // entry that does not exist, and the none folder is never created, so a missing path must not
  // stop the unit from starting.
  TempDirForTests::WriteFile(dir / "probe.service",
                             "[Service]\nUser=nobody\nEnvironment=\"PROBE=" + dir.path() +
                                 "\"\nExecStart=\"" + (dir / "probe") +
                                 "\"\nUMask=0077\nPrivateTmp=yes\nReadWritePaths=\"-" +
                                 (dir / "rw") + "\"\nReadWritePaths=\"-" + (dir / "none") + "\"\n");
  // HOST_TMP is added to the unit's environment so the probe knows which host path it must not
  // see.
  UnitSandboxForTests unit(dir / "probe.service", {"HOST_TMP=" + host_tmp.path()});
  const pid_t pid = fork();
  if (pid == 0) {
    // The report is opened before Exec, as this process, so the probe writes it through fd 1 even
    // though its sandbox would not let it create that file.
    const int fd = open((dir / "report").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    unit.Exec();
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Exactly "nobody\n" means none of the probe's failure lines printed and it ran as the unit's
  // user.
  EXPECT_EQ(TempDirForTests::ReadFile(dir / "report"), "nobody\n");
  // touch's 0666 under UMask 0077 leaves 0600.
  EXPECT_EQ(StatOf(dir / "rw/made").st_mode & 07777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(dir / "outside"));
}

// The EMIS login updates DataClient.INI, the plug-in logs into its embedded
// Firebird database and loads a coded record there, and a record that fails
// to load is dumped into ErrorDumpFolder, all under the unit; client
// settings the service user cannot read are named in the reply.
TEST(InstalledUnitE2ETest, EMISExtractionWritesWhereTheUnitLetsIt) {
  if (!UnitSandboxForTests::Possible()) GTEST_SKIP() << "the unit's sandbox needs root";
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
  if (std::system("command -v runuser >/dev/null 2>&1") != 0) GTEST_SKIP() << "no runuser";
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  // The test database supplies the Firebird connection settings and a file to copy. The EVENTS
  // table created in it travels with the copy made below, so the plug-in finds the table.
  data::testing::TestDatabase firebird(data::testing::Backend::kFirebird);
  if (firebird.ConnectionString().empty()) GTEST_SKIP() << firebird.SkipReason();
  data::Command(firebird.Open(),
                "CREATE TABLE EVENTS (PATIENTID INTEGER, ASSIGNEDDATE VARCHAR(10), "
                "CODE VARCHAR(10), TERM VARCHAR(60), NUMERICVALUE DOUBLE PRECISION, "
                "TEXTVALUE VARCHAR(60), EVENTTYPE INTEGER)")
      .Execute();

  TempDirForTests dir(OutsideTmpForTests());
  chmod(dir.path().c_str(), 0755);
  // The folder that ORVA_WINDIR points at, holding OrvaDataServer.INI and DataClient.INI.
  const std::string windir = dir / "windows";
  std::filesystem::create_directories(windir);
  std::filesystem::create_directories(dir / "units");
  // dir/fb does not exist yet; the ASSERT below expects the install to create it, owned by the
  // service user.
  const std::string fdb = dir / "fb/reporting.fdb";
  const uint16_t port = FreeLoopbackPort();
  const std::string sqlite =
      "ADO?AuxDriver=MSDASQL;Driver=SQLite3;Database=" + (dir / "db/service.db") + ";";
  // The configuration names every path the service and plug-in write under dir: the Firebird file,
  // the dump folder, the script cache and the log. The service reads this file from the windows
  // folder.
  TempDirForTests::WriteFile(
      windir + "/OrvaDataServer.INI",
      "[Databases]\r\nCount=1\r\n1=Main\r\n[Main]\r\nConnectionString=" + sqlite +
          "\r\nADOConnectionstring=" + sqlite + "\r\nInterface=1\r\nInterBaseDatabaseName=" + fdb +
          "\r\nErrorDumpFolder=" + (dir / "dumps") +
          "\r\nClassName=OrvaStandins.EMISAPI\r\n[HostInterface]\r\nClassName=" + kPluginProgID +
          "\r\n[Paths]\r\nSQLScriptPath=" + (dir / "cache") +
          "\r\n[Server]\r\nPort=" + std::to_string(port) +
          "\r\nLogFile=" + (dir / "log/OrvaDataService.csl") + "\r\n" + TestSecuritySettings());
  // The client settings are owned by nobody with mode 0600, so only the service user can read or
  // rewrite them.
  const std::string client = windir + "/DataClient.INI";
  TempDirForTests::WriteFile(client, "[Tessavo]\r\nSQLDataSource=old\r\nSQLPassword=p\r\n");
  chown(client.c_str(), uid, gid);
  chmod(client.c_str(), 0600);
  TempDirForTests::WriteFile(dir / "org.xml", kOrganisation);
  TempDirForTests::WriteFile(dir / "good.xml",
                             "<MedicalRecord PatientID=\"4711\"><EventList><Event><TermID><Term>"
                             "Asthma</Term></TermID><EventType>1</EventType></Event></EventList>"
                             "</MedicalRecord>");
  TempDirForTests::WriteFile(dir / "bad.xml", "no record at all");
  TempDirForTests::WriteFile(dir / "scenario.ini",
                             "[API]\r\nOrganisation=org.xml\r\nJournal=" + (dir / "log/journal") +
                                 "\r\n[Patient 4711]\r\nRecord=good.xml\r\n"
                                 "[Patient 4712]\r\nRecord=bad.xml\r\n");

  // ORVA_WINDIR is set only while the install runs, and it points the install at the configuration
  // written above.
  setenv("ORVA_WINDIR", windir.c_str(), 1);
  const std::vector<std::string> notes = dataservice::InstallService(
      dir / "units", ProgramsOutsideTmpForTests() + "/OrvaDataService", windir, "nobody");
  unsetenv("ORVA_WINDIR");
  // The install must report no note about the client settings, the Firebird folder or the dump
  // folder.
  for (const std::string& note : notes) {
    EXPECT_THAT(note, ::testing::Not(HasSubstr(client)));
    EXPECT_THAT(note, ::testing::Not(HasSubstr(dir / "fb")));
    EXPECT_THAT(note, ::testing::Not(HasSubstr(dir / "dumps")));
  }
  // The database the operator puts into the folder made for the service.
  ASSERT_EQ(StatOf(dir / "fb").st_uid, uid);
  // The database file is copied in with its EVENTS table, then given to the service user with mode
  // 0600, so only that user can open it.
  std::filesystem::copy_file(
      data::ParseConnectionString(firebird.ConnectionString()).Get("Database"), fdb);
  chown(fdb.c_str(), uid, gid);
  chmod(fdb.c_str(), 0600);
  // Both programs are registered as the service user, against the same windows folder, so the
  // service running under the unit finds the registrations.
  for (const char* program : {"VrEMISOrvaServerIF", "emis_api_standin"}) {
    ASSERT_EQ(RunAs("nobody", "env ORVA_WINDIR='" + windir + "' " + ProgramsOutsideTmpForTests() +
                                  "/" + program + " /regserver"),
              0)
        << program;
  }

  // The unit comes from the file the install wrote; ORVA_EMIS_SCENARIO tells the API program which
  // scenario.ini to follow.
  UnitSandboxForTests unit(dir / "units/OrvaData.service",
                           {"ORVA_EMIS_SCENARIO=" + (dir / "scenario.ini")});
  // The program's stderr goes to a file, which is shown when it fails to start serving or to stop.
  ServiceProgramForTests program(windir, port, "", {0, dir / "stderr.txt", &unit});
  ASSERT_TRUE(program.WaitUntilServing()) << TempDirForTests::ReadFile(dir / "stderr.txt");
  auto proxy = TestProxy(port);
  // Reads the request's status once and returns its message as ANSI text. The checks below expect
  // 1 for the patient whose record loads and 2 for the one whose record does not.
  auto poll = [&](int32_t id, std::string& msg) {
    std::u16string text;
    const int32_t status = proxy->ExternalDataStatus(id, text);
    msg = platform::WideToAnsi(text);
    return status;
  };
  // True once the service has had no child processes, that is no plug-in left running, within 20
  // seconds.
  auto plugins_ended = [&] {
    return platform::testing::PollUntil(
        [&] { return automation::testing::ChildPids(program.pid(), false).empty(); },
        std::chrono::seconds(20));
  };
  // Recording the inode proves the login rewrites the file in place; a file replaced by rename
  // would carry a new inode.
  const ino_t client_inode = StatOf(client).st_ino;

  std::string msg;
  // Patient 4711 maps to good.xml in the scenario, so the request ends with 1 and an empty
  // message.
  EXPECT_EQ(
      poll(proxy->ExternalDataInit("Main", kAlias, "SYSDBA", "db-pw", CodedRequest("4711")), msg),
      1);
  EXPECT_EQ(msg, "");
  {
    platform::TIniFile ini(client);
    EXPECT_EQ(ini.ReadString("Tessavo", "SQLDataSource", "?"), "1~EMIS~practice~b~c~6~x~JS~");
    EXPECT_FALSE(ini.ValueExists("Tessavo", "SQLPassword"));
  }
  EXPECT_EQ(StatOf(client).st_ino, client_inode);
  EXPECT_EQ(StatOf(client).st_uid, uid);
  EXPECT_EQ(StatOf(client).st_mode & 07777, 0600u);

  // Patient 4712 maps to bad.xml, which holds no record, so the request ends with 2 and its text
  // is dumped.
  EXPECT_EQ(
      poll(proxy->ExternalDataInit("Main", kAlias, "SYSDBA", "db-pw", CodedRequest("4712")), msg),
      2);
  std::vector<std::string> dumps;
  // The dump folder must hold exactly one file, containing bad.xml's text.
  for (const auto& entry : std::filesystem::directory_iterator(dir / "dumps")) {
    dumps.push_back(TempDirForTests::ReadFile(entry.path().string()));
  }
  EXPECT_EQ(dumps, std::vector<std::string>{"no record at all"});

  // Taken from the service user, the client settings are named.
  chown(client.c_str(), 0, 0);
  // ErrorOf captures the error the call raises; its message must name the unreadable path and the
  // errno text.
  EXPECT_THAT(ErrorOf([&] {
                proxy->ExternalDataInit("Main", kAlias, "SYSDBA", "db-pw", CodedRequest("4711"));
              }),
              HasSubstr("cannot read " + client + ": Permission denied"));
  // After all three requests, no plug-in process may remain.
  ASSERT_TRUE(plugins_ended()) << "a plug-in process was left behind";

  // The record reached the plug-in's own database.
  data::ConnectionSpec spec = data::ParseConnectionString(firebird.ConnectionString());
  // The test database's connection settings are reused but pointed at the copied file the plug-in
  // wrote into.
  spec.Set("Database", fdb);
  data::Dataset rows(data::OpenConnection(spec), "SELECT PATIENTID, TERM FROM EVENTS");
  rows.Open();
  ASSERT_FALSE(rows.Eof());
  EXPECT_EQ(rows.FieldByName("PATIENTID").AsString(), "4711");
  EXPECT_EQ(rows.FieldByName("TERM").AsString(), "Asthma");
  // SIGTERM must end the program with status 0.
  EXPECT_EQ(program.Stop(SIGTERM), 0) << TempDirForTests::ReadFile(dir / "stderr.txt");
}

}  // namespace
}  // namespace orva::e2e
