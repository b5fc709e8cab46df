// The installed service as an operator sets it up from the sample settings:
// what it names of the mistakes in them, what --install refuses, the
// identifier pass phrase, and orva-client's output read back.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dataservice/service_for_tests.h"
#include "platform/os/temp_dir_for_tests.h"
#include "tools/installed_prefix_for_tests.h"

namespace orva::tools {
namespace {

using platform::testing::TempDirForTests;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::Quoted;
using testing::RunCommand;

// Eight hexadecimal digits, long enough that the service does not name the key as too short. Cases
// below find the filled-in line again by this value to drop or repeat it.
constexpr char kKey[] = "0A1B2C3D";

// Replaces only the first occurrence. It throws when from is absent, so a sample whose text has
// changed fails the test at once instead of running it on unedited settings.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("no " + from + " in the settings");
  return text.replace(at, from.size(), to);
}

// The line (from 1) of the nth line of text that starts with start.
int LineOf(const std::string& text, const std::string& start, int nth = 1) {
  int line = 1;
  for (size_t at = 0;; ++line) {
    if (text.compare(at, start.size(), start) == 0 && --nth == 0) return line;
    // A newline at the very end makes the next at equal text.size(). compare then finds no match
    // and the following find gives npos, which throws.
    at = text.find('\n', at);
    if (at == std::string::npos) throw std::runtime_error("no line " + start + " in the settings");
    ++at;
  }
}

// Whether something listening at address:port takes a connection.
bool Connects(const std::string& address, uint16_t port) {
  // Uses a fresh blocking socket each call, so a refused connection comes back at once as false.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &a.sin_addr);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  // Closed whether or not the connection was made, so repeated checks leave no descriptor behind.
  close(fd);
  return connected;
}

// settings without the value of their IdentifierPassPhrase.
std::string WithoutPassPhrase(const std::string& settings) {
  // The + 1 steps past the newline, so at is the start of the key's own line. The key stays in
  // place and only its value is dropped. For example, "\nIdentifierPassPhrase=x\n" becomes
  // "\nIdentifierPassPhrase=\n".
  const size_t at = settings.find("\nIdentifierPassPhrase=") + 1;
  const size_t end = settings.find('\n', at);
  return settings.substr(0, at) + "IdentifierPassPhrase=" + settings.substr(end);
}

// Each test gets its own folder outside /tmp, a windows folder there that Env() points the
// programs at, a free loopback port, and the sample filled in for both. The programs come from the
// prefix installed once per process.
class InstalledServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings file itself is not written here. Each test writes it with WriteSettings, and
    // the first check of StartFailuresNameTheirReason relies on its absence.
    std::filesystem::create_directories(windir_);
    std::filesystem::create_directories(windir_ + "/registry");
    // Defaults of the log and the file cache inside the test's folder.
    TempDirForTests::WriteFile(
        windir_ + "/registry/HKEY_LOCAL_MACHINE.ini",
        "[SOFTWARE\\Microsoft\\Windows\\CurrentVersion]\nProgramFilesDir=" + (dir_ / "pf") + "\n");
    // The sample as the README's steps copy it and fill it in.
    std::string text = TempDirForTests::ReadFile(prefix_ + "/share/orva/OrvaDataServer.INI");
    // The search goes on after each replacement, which may itself hold the
    // folder's name (a test folder under /var/lib/orva-tests).
    const std::string data = dir_ / "data";
    // Both folders map to the same dir_/data. So the data, the log that Log() reads and the
    // LogFile path that cases rebuild all live in one place inside the test's folder.
    for (const std::string folder : {"/var/lib/orva", "/var/log/orva"}) {
      for (size_t at = 0; (at = text.find(folder, at)) != std::string::npos; at += data.size())
        text.replace(at, folder.size(), data);
    }
    // The sample leaves MessageKey empty, which --install refuses. Filling it in is what lets the
    // unedited sample start and install.
    text = Replaced(text, "\nMessageKey=\n", std::string("\nMessageKey=") + kKey + "\n");
    // The service and ServiceProgramForTests must agree on port_, or WaitUntilServing would watch
    // a port nothing listens on.
    sample_ = Replaced(text, "\nPort=8000\n", "\nPort=" + std::to_string(port_) + "\n");
  }

  void WriteSettings(const std::string& text) const {
    // The whole file is overwritten on each call, so a case in a loop never sees the edits of the
    // case before it.
    TempDirForTests::WriteFile(Ini(), text);
    chmod(Ini().c_str(), 0600);
  }
  std::string Ini() const { return windir_ + "/OrvaDataServer.INI"; }
  std::string Log() const { return dir_ / "data/OrvaDataService.log"; }
  // Ends in a space so it can prefix any shell command. It sets the folder in which the programs
  // find OrvaDataServer.INI and VarnelLogging.ini.
  std::string Env() const { return "ORVA_WINDIR=" + Quoted(windir_) + " "; }
  std::string Program(const std::string& name) const { return Quoted(prefix_ + "/bin/" + name); }

  // Runs the installed service until it listens, then stops it; whether it
  // served. Its standard error is left in Err().
  bool ServeAndStop() const {
    // Standard error goes to the same err.txt that RunToEnd writes, so Err() reads the last run
    // whichever way it started.
    dataservice::testing::ServiceProgramOptions options;
    options.stderr_file = dir_ / "err.txt";
    dataservice::testing::ServiceProgramForTests service(windir_, port_,
                                                         prefix_ + "/bin/OrvaDataService", options);
    const bool served = service.WaitUntilServing();
    // Stopped whether or not it served, so a failed wait leaves no service holding port_ for the
    // next case.
    service.Stop(SIGTERM);
    return served;
  }
  // Runs the installed service expecting it to end by itself (bounded, in
  // case it starts after all); its exit status, its output in Err().
  int RunToEnd() const {
    // If the service starts after all, timeout ends it after 60 seconds with status 124. That
    // status differs from the 1 the tests expect from a refused start.
    return RunCommand(Env() + "timeout 60 " + Program("OrvaDataService"), dir_ / "err.txt");
  }
  std::string Err() const { return TempDirForTests::ReadFile(dir_ / "err.txt"); }
  std::string LogText() const {
    // Empty when the service wrote no log, so substring checks fail by their own message instead
    // of failing to read a missing file.
    return std::filesystem::exists(Log()) ? TempDirForTests::ReadFile(Log()) : "";
  }

  // Members initialise in declaration order. The install runs first (once per process), and dir_
  // precedes windir_, which is derived from it.
  const std::string& prefix_ = testing::InstalledPrefix();
  TempDirForTests dir_{platform::testing::OutsideTmpForTests()};
  const std::string windir_ = dir_ / "windows";
  const uint16_t port_ = dataservice::testing::FreeLoopbackPort();
  // Filled in by SetUp from the installed sample; each test edits copies of it.
  std::string sample_;
};

// What the service ignores is named on standard error and in its log, with
// the file, the section, the key and the value (never a [Security] value).
TEST_F(InstalledServiceTest, IgnoredSettingsAreNamed) {
  // Each case edits the sample and names the line the service must print. When hidden is set, that
  // text must not appear anywhere.
  struct Case {
    const char* what;
    std::function<std::string(const std::string&)> edit;
    std::string named;
    std::string hidden;  // never shown
  };
  // Rebuilds the sample's LogFile line as SetUp rewrote it, so the misspelt-section case can give
  // a new [Server] the same log.
  const std::string log_file = "LogFile=" + (dir_ / "data/OrvaDataService.csl");
  const Case cases[] = {
      {"a key [Server] does not know",
       [](const std::string& s) { return Replaced(s, "[Server]\n", "[Server]\nProt=18511\n"); },
       "[Server] Prot=18511 in " + Ini() + " is not a setting of [Server]; it is ignored", ""},
      {"a misspelt section",
       [&](const std::string& s) {
         // Renaming [Server] orphans its keys. A fresh [Server] with port_ and the log is appended
         // so the service still serves where ServeAndStop waits.
         return Replaced(s, "[Server]\n", "[Sever]\n") + "[Server]\nPort=" + std::to_string(port_) +
                "\n" + log_file + "\n";
       },
       "[Sever] in " + Ini() +
           " is neither a section of the service nor a data name of [Databases]; its keys are "
           "ignored (Port, LogFile)",
       ""},
      {"a misspelt [Security] key",
       [](const std::string& s) {
         // The value is one the service must not echo, since it is a [Security] key.
         return Replaced(s, "[Security]\n", "[Security]\nMesageKey=FEEDBEEF\n");
       },
       "[Security] MesageKey in " + Ini() + " is not a setting of [Security]; it is ignored",
       "FEEDBEEF"},
      {"a data name beyond Count",
       [](const std::string& s) {
         // The sample's Count is 1 (the message below says so), so 2= lies beyond it.
         return Replaced(s, "1=Reporting\n", "1=Reporting\n2=Archive\n");
       },
       "[Databases] 2=Archive in " + Ini() +
           " is neither Count nor a data name numbered 1 to Count (1); it is ignored",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each run's log is checked alone, so the previous case's lines cannot satisfy it.
    std::filesystem::remove(Log());
    WriteSettings(c.edit(sample_));
    // Ignored settings must not stop the start; every case still serves.
    ASSERT_TRUE(ServeAndStop()) << Err();
    EXPECT_THAT(Err(), HasSubstr(c.named));
    EXPECT_THAT(LogText(), HasSubstr(c.named));
    if (!c.hidden.empty()) {
      EXPECT_THAT(Err() + LogText(), Not(HasSubstr(c.hidden)));
    }
  }
  // The sample itself, filled in, holds nothing the service ignores.
  WriteSettings(sample_);
  // The baseline: the filled-in sample by itself draws no "ignored" line at all.
  ASSERT_TRUE(ServeAndStop()) << Err();
  EXPECT_THAT(Err(), Not(HasSubstr("ignored")));
}

// What stops the start is named with its true reason, in the log too where
// there is one.
TEST_F(InstalledServiceTest, StartFailuresNameTheirReason) {
  // No settings file: the path, not a key missing from it.
  ASSERT_EQ(RunToEnd(), 1) << Err();
  // No settings file has been written yet, so this is the first start of the test.
  EXPECT_THAT(Err(), HasSubstr("There is no settings file " + Ini()));

  // A port another program holds: in the log as well as on standard error.
  const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(holder, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port_);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  WriteSettings(sample_);
  // EXPECT rather than ASSERT, so close below still runs and frees the port.
  EXPECT_EQ(RunToEnd(), 1) << Err();
  close(holder);
  const std::string listen_failure = "Could not listen on 0.0.0.0:" + std::to_string(port_);
  EXPECT_THAT(Err(), HasSubstr(listen_failure));
  EXPECT_THAT(LogText(), HasSubstr(listen_failure));

  // A log folder that cannot be made (sysfs makes none, even for root):
  // the folder's own reason, not the missing file's.
  const std::string folder = "/sys/orva-test-" + std::to_string(getpid());
  WriteSettings(Replaced(sample_, "LogFile=" + (dir_ / "data/OrvaDataService.csl"),
                         "LogFile=" + folder + "/OrvaDataService.csl"));
  // A log folder that cannot be made does not stop the service; it serves and names the reason on
  // standard error.
  ASSERT_TRUE(ServeAndStop()) << Err();
  EXPECT_THAT(Err(), HasSubstr("Cannot create the log folder " + folder + ": "));
  // The folder's own error must be named, not the one for the file that could not be opened inside
  // it.
  EXPECT_THAT(Err(), Not(HasSubstr("No such file or directory")));
}

// --install refuses what the start would refuse, and names the pass phrase
// when it is missing.
TEST_F(InstalledServiceTest, InstallRefusesWhatTheStartRefuses) {
  std::filesystem::create_directories(dir_ / "units");
  // The unit is written for the user running the test, so --install needs no other account.
  const std::string user = getpwuid(geteuid())->pw_name;
  const std::string install = Env() + Program("OrvaDataService") + " --install --unit-dir " +
                              Quoted(dir_ / "units") + " --user " + Quoted(user);
  struct Case {
    const char* what;
    std::string settings;
    int status;
    std::string named;
  };
  // A missing pass phrase is only warned about: --install succeeds (status 0) and writes the unit,
  // but still names the setting.
  const Case cases[] = {
      {"no message key", Replaced(sample_, std::string("MessageKey=") + kKey, "MessageKey="), 1,
       "[Security] MessageKey is not set in " + Ini()},
      {"a port that is none", Replaced(sample_, "Port=" + std::to_string(port_), "Port=80000"), 1,
       "[Server] Port=80000 in " + Ini() + " is not a port number"},
      {"no pass phrase", WithoutPassPhrase(sample_), 0,
       "[Security] IdentifierPassPhrase is not set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removed first, so the check at the end of the loop reflects this run only.
    std::filesystem::remove(dir_ / "units/OrvaData.service");
    WriteSettings(c.settings);
    EXPECT_EQ(RunCommand(install, dir_ / "install.txt"), c.status);
    EXPECT_THAT(TempDirForTests::ReadFile(dir_ / "install.txt"), HasSubstr(c.named));
    // The unit exists exactly when --install exited 0.
    EXPECT_EQ(std::filesystem::exists(dir_ / "units/OrvaData.service"), c.status == 0);
  }
}

// Each settings mistake is named with the file, the section and the key, at
// the start (on standard error and in the log) and by --install alike, and
// what the start refuses --install refuses; no value of a secret is shown.
// A key given twice is read as its first occurrence.
TEST_F(InstalledServiceTest, SettingsMistakesAreNamedAlikeAtTheStartAndByInstall) {
  std::filesystem::create_directories(dir_ / "units");
  const std::string user = getpwuid(geteuid())->pw_name;
  const std::string install = Env() + Program("OrvaDataService") + " --install --unit-dir " +
                              Quoted(dir_ / "units") + " --user " + Quoted(user);
  const std::string in = " in " + Ini();
  // A port that differs from port_. For example, 65535 gives 65534 and 8000 gives 8001.
  const std::string other_port = std::to_string(port_ == 65535 ? port_ - 1 : port_ + 1);
  // The sample's commented ListenAddress line. listing uncomments it with the given addresses.
  const std::string listen = "\n;ListenAddress=0.0.0.0\n";
  const auto listing = [&](const std::string& addresses) {
    return [=](const std::string& s) {
      return Replaced(s, listen, "\nListenAddress=" + addresses + "\n");
    };
  };
  // Raises Count to 2 and adds 2=Archive, then appends section, which may be empty to leave
  // Archive without a section.
  const auto second_data_name = [](const std::string& s, const std::string& section) {
    return Replaced(s, "Count=1\n1=Reporting\n", "Count=2\n1=Reporting\n2=Archive\n") + section;
  };
  const std::string first_data_name =
      ": Reporting, the first data name of [Databases], is the connection every call takes, "
      "which must be an ADO one";
  const std::string not_a_key = " is not a setting of a data name's section";
  struct Case {
    const char* what;
    std::function<std::string(const std::string&)> edit;
    bool refused;
    // What is named, from the settings written.
    std::function<std::vector<std::string>(const std::string&)> named;
    std::vector<std::string> hidden;  // never shown
    // Each case rewrites VarnelLogging.ini; only the last case sets a level of its own.
    std::string logging;              // VarnelLogging.ini; empty: the default one
    std::string silent;               // an address the service must not answer on
  };
  const Case cases[] = {
      {"a port given twice: the first is used",
       [&](const std::string& s) {
         // The inserted line is the second line starting with "Port=", the sample's own being the
         // first. The service keeps the first, so it still serves on port_.
         return Replaced(s, "\nLogFile=", "\nPort=" + other_port + "\nLogFile=");
       },
       false,
       [&](const std::string& t) {
         return std::vector<std::string>{
             "[Server] Port=" + other_port + in + " (line " +
             std::to_string(LineOf(t, "Port=", 2)) + ") repeats the key of line " +
             std::to_string(LineOf(t, "Port=")) + "; it is ignored: the first is used"};
       },
       {},
       "",
       ""},
      {"a wider ListenAddress in a second [Server]",
       [&](const std::string& s) {
         return listing("127.0.0.1")(s) + "[Server]\nListenAddress=0.0.0.0\n";
       },
       false,
       [&](const std::string& t) {
         return std::vector<std::string>{
             "[Server]" + in + " (line " + std::to_string(LineOf(t, "[Server]", 2)) +
                 ") repeats the section of line " + std::to_string(LineOf(t, "[Server]")) +
                 ": its keys are read as that section's, and a key given in both keeps the "
                 "first value",
             "[Server] ListenAddress=0.0.0.0" + in + " (line " +
                 std::to_string(LineOf(t, "ListenAddress=", 2)) + ") repeats the key of line " +
                 std::to_string(LineOf(t, "ListenAddress=")) +
                 "; it is ignored: the first is used"};
       },
       {},
       "",
       "127.0.0.2"},
      {"secrets in the wrong section, and a key given twice",
       [](const std::string& s) {
         // Three secrets are planted: one in [Server], one in [Paths], and a repeat after kKey's
         // line. Counting the misplaced [Server] line as the first "MessageKey=" line, kKey's line
         // is the second and the repeat the third.
         return Replaced(Replaced(Replaced(s, "[Server]\n", "[Server]\nMessageKey=FEEDBEEF\n"),
                                  "[Paths]\n", "[Paths]\nIdentifierPassPhrase=open sesame\n"),
                         std::string("\nMessageKey=") + kKey,
                         std::string("\nMessageKey=") + kKey + "\nMessageKey=DEADBEEF");
       },
       false,
       [&](const std::string& t) {
         return std::vector<std::string>{
             "[Server] MessageKey" + in +
                 " is not a setting of [Server] (a setting of [Security]); it is ignored",
             "[Paths] IdentifierPassPhrase" + in +
                 " is not a setting of [Paths] (a setting of [Security]); it is ignored",
             "[Security] MessageKey" + in + " (line " +
                 std::to_string(LineOf(t, "MessageKey=", 3)) + ") repeats the key of line " +
                 std::to_string(LineOf(t, "MessageKey=", 2)) +
                 "; it is ignored: the first is used"};
       },
       {"FEEDBEEF", "open sesame", "DEADBEEF"},
       "",
       ""},
      {"an address listed twice",
       listing("127.0.0.1,127.0.0.1"),
       true,
       [&](const std::string&) {
         // A duplicate address is refused outright rather than ignored.
         return std::vector<std::string>{
             "[Server] ListenAddress=127.0.0.1,127.0.0.1" + in +
             ": \"127.0.0.1\" is listed twice (the service listens on an address once)"};
       },
       {},
       "",
       ""},
      {"an address beside the wildcard",
       listing("0.0.0.0,127.0.0.1"),
       true,
       [&](const std::string&) {
         return std::vector<std::string>{
             "[Server] ListenAddress=0.0.0.0,127.0.0.1" + in +
             ": \"0.0.0.0\" listens on every IPv4 address, \"127.0.0.1\" among them (list the "
             "one or the other)"};
       },
       {},
       "",
       ""},
      {"an interface this machine lacks",
       listing("fe80::1%nosuch"),
       true,
       [&](const std::string&) {
         // A zone naming no interface is refused, with the zone itself named.
         return std::vector<std::string>{
             "[Server] ListenAddress=fe80::1%nosuch" + in +
             ": \"fe80::1%nosuch\" names no network interface of this machine (\"nosuch\")"};
       },
       {},
       "",
       ""},
      {"an address of no interface here",
       listing("127.0.0.1, 192.0.2.1"),
       true,
       [&](const std::string&) {
         return std::vector<std::string>{
             "[Server] ListenAddress=127.0.0.1, 192.0.2.1" + in +
             ": \"192.0.2.1\" cannot be listened on: Cannot assign requested address"};
       },
       {},
       "",
       ""},
      {"a misspelt key of a data name, its password",
       [&](const std::string& s) {
         return second_data_name(
             s, "[Archive]\nConectionString=DBX?Database=/a.db;Password=hunter2;\n");
       },
       false,
       [&](const std::string&) {
         // The message shows the misspelt line with the password's value blanked, and hidden
         // checks that the value appears nowhere.
         return std::vector<std::string>{"[Archive] ConectionString=DBX?Database=/a.db;Password=;" +
                                         in + not_a_key + "; it is ignored"};
       },
       {"hunter2"},
       "",
       ""},
      {"a data name without its section",
       [&](const std::string& s) { return second_data_name(s, ""); },
       false,
       [&](const std::string&) {
         // Count covers 2=Archive, but there is no [Archive] section; the start still serves.
         return std::vector<std::string>{"[Databases] 2=Archive" + in +
                                         " names a data name without its section [Archive]: it "
                                         "has no connection"};
       },
       {},
       "",
       ""},
      {"a [Server] key under a data name",
       [](const std::string& s) {
         return Replaced(s, "[Reporting]\n", "[Reporting]\nPort=9000\n");
       },
       false,
       [&](const std::string&) {
         return std::vector<std::string>{"[Reporting] Port=9000" + in + not_a_key +
                                         " (a setting of [Server]); it is ignored"};
       },
       {},
       "",
       ""},
      {"a first data name that is not ADO",
       [](const std::string& s) {
         // Reporting is the sample's first data name. Its connection string loses the ADO prefix,
         // which refuses the start.
         return Replaced(s, "ConnectionString=ADO?AuxDriver=MSDASQL;Driver=SQLite3;",
                         "ConnectionString=DBX?");
       },
       true,
       [&](const std::string&) {
         return std::vector<std::string>{"[Reporting] ConnectionString" + in +
                                         " is not an ADO connection string (ADO?...)" +
                                         first_data_name};
       },
       {},
       "",
       ""},
      {"the first data name's connection misspelt",
       [](const std::string& s) {
         // Replaced changes only the first "\nConnectionString=", which is Reporting's, so the
         // first data name has no connection.
         return Replaced(s, "\nConnectionString=", "\nConectionString=");
       },
       true,
       [&](const std::string& t) {
         // The misspelt line is named in full, with its value, so it is read back from the written
         // text instead of repeated here.
         const size_t at = t.find("ConectionString=");
         return std::vector<std::string>{
             "[Reporting] ConnectionString is not set" + in + first_data_name,
             "[Reporting] " + t.substr(at, t.find('\n', at) - at) + in + not_a_key +
                 "; it is ignored"};
       },
       {},
       "",
       ""},
      {"a message key of one byte",
       [](const std::string& s) {
         // A one-byte key. It is named, but the service starts and installs anyway.
         return Replaced(s, std::string("MessageKey=") + kKey, "MessageKey=AB");
       },
       false,
       [&](const std::string&) {
         return std::vector<std::string>{"[Security] MessageKey" + in +
                                         " is shorter than eight hexadecimal digits: a key that "
                                         "short is soon found by trying each one"};
       },
       {"=AB"},
       "",
       ""},
      {"a logging level past detail",
       [](const std::string& s) { return s; },
       false,
       [&](const std::string&) {
         // Level=9 lies past 4, the last level the message lists. The settings themselves are left
         // unedited.
         return std::vector<std::string>{
             "[Logging] Level=9 in " + windir_ +
             "/VarnelLogging.ini is not a logging level (1 errors, 2 warnings, 3 information, 4 "
             "detail)"};
       },
       {},
       "[Logging]\r\nLevel=9\r\nTCP=\r\nHTTP=\r\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string settings = c.edit(sample_);
    // Worked out before writing, from the same text the service reads.
    const std::vector<std::string> named = c.named(settings);
    WriteSettings(settings);
    // Rewritten each case, so one case's logging file cannot leak into the next.
    TempDirForTests::WriteFile(
        windir_ + "/VarnelLogging.ini",
        c.logging.empty() ? "[Logging]\r\nLevel=2\r\nTCP=\r\nHTTP=\r\n" : c.logging);
    std::filesystem::remove(Log());
    // The start.
    if (c.refused) {
      // A refused start must end by itself with status 1. ServiceProgramForTests is used only for
      // starts expected to serve.
      EXPECT_EQ(RunToEnd(), 1) << Err();
    } else {
      dataservice::testing::ServiceProgramOptions options;
      options.stderr_file = dir_ / "err.txt";
      dataservice::testing::ServiceProgramForTests service(
          windir_, port_, prefix_ + "/bin/OrvaDataService", options);
      EXPECT_TRUE(service.WaitUntilServing()) << Err();
      if (!c.silent.empty()) {
        // Checked while the service runs, before Stop.
        EXPECT_FALSE(Connects(c.silent, port_));
      }
      service.Stop(SIGTERM);
    }
    // --install.
    std::filesystem::remove(dir_ / "units/OrvaData.service");
    // --install must agree with the start: it refuses exactly the cases the start refuses.
    EXPECT_EQ(RunCommand(install, dir_ / "install.txt"), c.refused ? 1 : 0);
    EXPECT_EQ(std::filesystem::exists(dir_ / "units/OrvaData.service"), !c.refused);
    const std::string installed = TempDirForTests::ReadFile(dir_ / "install.txt");
    // Err() holds the start's output, since --install writes to install.txt instead. Each mistake
    // must appear in all three places.
    for (const std::string& n : named) {
      EXPECT_THAT(Err(), HasSubstr(n));
      EXPECT_THAT(LogText(), HasSubstr(n));
      EXPECT_THAT(installed, HasSubstr(n));
    }
    for (const std::string& h : c.hidden)
      EXPECT_THAT(Err() + LogText() + installed, Not(HasSubstr(h)));
  }
}

// The sample's pass phrase keys the identifier ciphers; without it every
// function that needs it fails naming the setting, instead of answering
// identifiers enciphered with an empty key.
TEST_F(InstalledServiceTest, IdentifiersNeedThePassPhrase) {
  // The definition enciphers '12345' into the CODE column of a one-row query, so the call needs
  // the pass phrase.
  const std::string call = Env() + Program("orva-client") + " --authority North --def " +
                           Quoted("xRJENCRYPTIDTOSTR('12345', CODE)") +
                           " GetDataAndSchemaEx Reporting " +
                           Quoted("select '                        ' as CODE") + " -1 -";
  const std::string no_phrase = WithoutPassPhrase(sample_);
  // The service is started afresh for each setting. It serves in both cases; only the call itself
  // differs.
  for (const bool with_phrase : {true, false}) {
    SCOPED_TRACE(with_phrase ? "the sample's pass phrase" : "no pass phrase");
    WriteSettings(with_phrase ? sample_ : no_phrase);
    dataservice::testing::ServiceProgramOptions options;
    options.stderr_file = dir_ / "err.txt";
    dataservice::testing::ServiceProgramForTests service(windir_, port_,
                                                         prefix_ + "/bin/OrvaDataService", options);
    ASSERT_TRUE(service.WaitUntilServing()) << Err();
    const int status = RunCommand(call, dir_ / "client.txt");
    const std::string out = TempDirForTests::ReadFile(dir_ / "client.txt");
    if (with_phrase) {
      EXPECT_EQ(status, 0) << out;
      EXPECT_THAT(out, HasSubstr("(1 row)")) << out;
    } else {
      // Without the phrase the call fails and names the setting, rather than returning a row.
      EXPECT_EQ(status, 1) << out;
      EXPECT_THAT(out, HasSubstr("[Security] IdentifierPassPhrase is not set")) << out;
    }
  }
}

// orva-client's table and CSV read back: a separator, a line break, NULL
// and the text NULL each stand apart.
TEST_F(InstalledServiceTest, ClientOutputReadsBack) {
  // The unedited sample; this service writes no standard error file.
  WriteSettings(sample_);
  dataservice::testing::ServiceProgramForTests service(windir_, port_,
                                                       prefix_ + "/bin/OrvaDataService");
  ASSERT_TRUE(service.WaitUntilServing());
  // One row holding a separator, NULL, the text NULL, a line break, an empty string, double quotes
  // with a comma, a leading single quote and a number.
  const std::string sql =
      "select 'a | b' as x, NULL as y, 'NULL' as z, 'l1'||char(10)||'l2' as w, '' as e, "
      "'say \"hi\", ok' as q, '''tis' as t, 7 as n";
  struct Case {
    const char* options;
    std::string expected;
  };
  // In the table, text that could be misread is single-quoted ('a | b', 'NULL', '' and the escaped
  // line break), while NULL and 7 stay bare. In CSV, NULL is an empty field and an empty string is
  // "", and rows end in CRLF.
  const Case cases[] = {
      {"",
       "x       | y    | z      | w        | e  | q            | t       | n\n"
       "--------+------+--------+----------+----+--------------+---------+--\n"
       "'a | b' | NULL | 'NULL' | 'l1\\nl2' | '' | say \"hi\", ok | '''tis' | 7\n"
       "(1 row)\n"},
      {"--csv ",
       "x,y,z,w,e,q,t,n\r\n"
       "a | b,,NULL,\"l1\nl2\",\"\",\"say \"\"hi\"\", ok\",'tis,7\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    // c.options carries its own trailing space, so the table case adds nothing before the function
    // name.
    ASSERT_EQ(RunCommand(Env() + Program("orva-client") + " " + c.options +
                             "GetDataAndSchema Reporting " + Quoted(sql) + " -1",
                         dir_ / "client.txt"),
              0)
        << TempDirForTests::ReadFile(dir_ / "client.txt");
    // The whole output is compared, so padding, row count and line endings must match exactly.
    EXPECT_EQ(TempDirForTests::ReadFile(dir_ / "client.txt"), c.expected);
  }
}

}  // namespace
}  // namespace orva::tools
