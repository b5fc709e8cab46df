// cmake --install into a prefix of its own gives programs that run from it:
// the installed service writes a unit pointing into the prefix, and the
// set-up driver finds its library and default settings there.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/os/link_racer_for_tests.h"
#include "platform/os/temp_dir_for_tests.h"
#include "tools/installed_prefix_for_tests.h"

namespace orva::tools {
namespace {

using platform::testing::TempDirForTests;
using testing::Quoted;
using testing::RunCommand;

// Text with every occurrence of from replaced by to.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

TEST(InstallTest, InstalledProgramsRunFromThePrefix) {
  // Outside /tmp, which the installed unit's private /tmp would hide.
  TempDirForTests dir(platform::testing::OutsideTmpForTests());
  const std::string prefix = testing::InstalledPrefix();
  struct Installed {
    const char* path;
    bool program;
  };
  const Installed files[] = {
      {"bin/OrvaDataService", true},
      {"bin/orva-client", true},
      {"bin/orva-setup", true},
      {"bin/orva-register", true},
      {"bin/VrEMISOrvaServerIF", true},
      {"bin/VrBespokeCOMServer", true},
      {"lib/libVrBriskZeosLib.so", false},
      {"lib/libhbwfunctions.so", false},
      {"share/orva/VrBriskZeosLib.ini", false},
      {"share/orva/orva.logrotate", false},
      {"share/orva/OrvaDataServer.INI", false},
  };
  for (const Installed& f : files) {
    SCOPED_TRACE(f.path);
    const std::string path = prefix + "/" + f.path;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    if (f.program) {
      EXPECT_NE(st.st_mode & S_IXUSR, 0u);
    }
  }
  // The default settings hold a password: not for other users.
  struct stat st {};
  ASSERT_EQ(stat((prefix + "/share/orva/VrBriskZeosLib.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);

  // The log rotation settings are ones logrotate reads (with this test's
  // user in place of the service user, which need not exist here, and a log
  // folder of the test's): the logs rotate, and the text logs' own parts
  // go once they are as old as the oldest log kept, eight weeks.
  if (std::system("command -v logrotate >/dev/null 2>&1") == 0) {
    const std::string user = getpwuid(geteuid())->pw_name;
    const std::string group = getgrgid(getegid())->gr_name;
    const std::string conf = dir / "logrotate.conf";
    const std::string logs = dir / "rotated";
    std::filesystem::create_directories(logs);
    std::string text = TempDirForTests::ReadFile(prefix + "/share/orva/orva.logrotate");
    const std::string su = "\n    su orva orva\n";
    ASSERT_NE(text.find(su), std::string::npos) << text;
    text.replace(text.find(su), su.size(), "\n    su " + user + " " + group + "\n");
    TempDirForTests::WriteFile(conf, Replaced(text, "/var/log/orva", logs));
    struct Part {
      const char* name;
      int days_old;
      bool kept;
    };
    const Part parts[] = {
        {"OrvaDataService.log", 0, false},  // rotated away
        {"OrvaDataService.0", 57, false},
        {"OrvaDataService.1", 50, true},
        {"OrvaDataService.2", 0, true},
        {"VrEMISOrvaServerIF.12", 60, false},
        {"VrBespokeCOMServer.3", 70, false},
        {"VrBespokeCOMServer.csl.0", 70, true},
        {"Other.4", 70, true},
    };
    for (const Part& p : parts) {
      TempDirForTests::WriteFile(logs + "/" + p.name, "line\n");
      const auto age = std::chrono::hours(24 * p.days_old);
      std::filesystem::last_write_time(logs + "/" + p.name,
                                       std::filesystem::file_time_type::clock::now() - age);
    }
    const int status = RunCommand(
        "logrotate --force --state " + Quoted(dir / "logrotate.state") + " " + Quoted(conf),
        dir / "logrotate.txt");
    const std::string out = TempDirForTests::ReadFile(dir / "logrotate.txt");
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("error"), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::exists(logs + "/OrvaDataService.log.1"));
    for (const Part& p : parts) {
      EXPECT_EQ(std::filesystem::exists(logs + "/" + p.name), p.kept) << p.name;
    }
  }

  const std::string windir = dir / "windows";
  std::filesystem::create_directories(windir);
  // The sample settings, as the installing steps copy them, with the
  // folders of the test.
  std::string settings = TempDirForTests::ReadFile(prefix + "/share/orva/OrvaDataServer.INI");
  settings =
      Replaced(Replaced(settings, "/var/lib/orva", dir / "lib"), "/var/log/orva", dir / "log");
  settings = Replaced(settings, "\nMessageKey=\n", "\nMessageKey=0A1B2C3D\n");
  TempDirForTests::WriteFile(windir + "/OrvaDataServer.INI", settings);
  std::filesystem::create_directories(dir / "units");
  // An existing user, so that no system user is made.
  const std::string user = getpwuid(geteuid())->pw_name;
  const std::string env = "ORVA_WINDIR=" + Quoted(windir) + " ";
  ASSERT_EQ(RunCommand(env + Quoted(prefix + "/bin/OrvaDataService") + " --install --unit-dir " +
                           Quoted(dir / "units") + " --user " + Quoted(user),
                       dir / "service.txt"),
            0)
      << TempDirForTests::ReadFile(dir / "service.txt");
  const std::string unit = TempDirForTests::ReadFile(dir / "units/OrvaData.service");
  EXPECT_NE(unit.find("ExecStart=\"" + prefix + "/bin/OrvaDataService\"\n"), std::string::npos)
      << unit;
  EXPECT_EQ(unit.find(ORVA_BUILD_DIR "/bin"), std::string::npos) << unit;
  // The sample's folders: the log, the file cache and the database's.
  for (const std::string& folder : {dir / "log", dir / "lib/FileCache", dir / "lib"}) {
    EXPECT_NE(unit.find("ReadWritePaths=\"-" + folder + "\"\n"), std::string::npos) << unit;
  }
  // A second --uninstall finds nothing to remove and says so.
  const std::string uninstall =
      Quoted(prefix + "/bin/OrvaDataService") + " --uninstall --unit-dir " + Quoted(dir / "units");
  ASSERT_EQ(RunCommand(uninstall, dir / "uninstall.txt"), 0);
  EXPECT_EQ(TempDirForTests::ReadFile(dir / "uninstall.txt"),
            "Removed " + (dir / "units/OrvaData.service") + "\n");
  ASSERT_EQ(RunCommand(uninstall, dir / "uninstall.txt"), 0);
  EXPECT_EQ(TempDirForTests::ReadFile(dir / "uninstall.txt"),
            "Nothing to remove: there is no " + (dir / "units/OrvaData.service") + "\n");

  // The set-up driver takes the library and the default settings of the prefix.
  ASSERT_EQ(RunCommand(env + Quoted(prefix + "/bin/orva-setup") + " --install-settings",
                       dir / "settings.txt"),
            0)
      << TempDirForTests::ReadFile(dir / "settings.txt");
  EXPECT_EQ(TempDirForTests::ReadFile(windir + "/VrBriskZeosLib.ini"),
            TempDirForTests::ReadFile(prefix + "/share/orva/VrBriskZeosLib.ini"));
  EXPECT_EQ(RunCommand(env + "CSLOGFILE=" + Quoted(dir / "setup.csl") + " " +
                           Quoted(prefix + "/bin/orva-setup") +
                           " SERVICE_NAME=orva-none VrCheckForService",
                       dir / "check.txt"),
            0)
      << TempDirForTests::ReadFile(dir / "check.txt");
}

// --install as root where a second user may write: the unit folder and the
// settings folder's registry. A file that user planted at the old fixed
// name beside the unit never becomes the unit, a link renamed over each new
// name there is never written through nor left as the unit, a link at the
// settings file's name is refused rather than giving away what it points
// to, and the files written are no wider than the umask allows.
class InstallRaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::testing::LinkRacerForTests::Possible())
      GTEST_SKIP() << "needs root and the user nobody";
    other_ = platform::testing::LinkRacerForTests::Racer();
    chmod(dir_.path().c_str(), 0755);
    std::filesystem::create_directories(windir_);
    std::filesystem::create_directories(units_);
    ASSERT_EQ(chown(units_.c_str(), other_->pw_uid, other_->pw_gid), 0);
    TempDirForTests::WriteFile(windir_ + "/OrvaDataServer.INI",
                               "[Server]\r\nLogFile=" + (dir_ / "log/OrvaDataService.csl") +
                                   "\r\n[Paths]\r\nSQLScriptPath=" + (dir_ / "cache") +
                                   "\r\n[Security]\r\nMessageKey=0A1B2C3D\r\n");
    TempDirForTests::WriteFile(secret_, "root only\n");
    chmod(secret_.c_str(), 0600);
  }

  // OrvaDataService --install under umask; its exit status, its output in out.
  int Install(const char* umask, std::string* out) {
    const int status = RunCommand(
        "umask " + std::string(umask) + " && ORVA_WINDIR=" + Quoted(windir_) + " " +
            Quoted(platform::testing::ProgramsOutsideTmpForTests() + "/OrvaDataService") +
            " --install --unit-dir " + Quoted(units_) + " --user nobody",
        dir_ / "install.txt");
    *out = TempDirForTests::ReadFile(dir_ / "install.txt");
    return status;
  }

  static mode_t ModeOf(const std::string& path, uid_t* owner = nullptr) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return 0;
    if (owner != nullptr) *owner = st.st_uid;
    return S_ISREG(st.st_mode) ? st.st_mode & 0777 : 01000;  // 01000: not a regular file
  }

  TempDirForTests dir_{platform::testing::OutsideTmpForTests()};
  const std::string windir_ = dir_ / "windows";
  const std::string units_ = dir_ / "units";
  const std::string unit_ = units_ + "/OrvaData.service";
  const std::string secret_ = dir_ / "secret";
  const passwd* other_ = nullptr;
};

TEST_F(InstallRaceTest, WrittenFilesAreNoWiderThanTheUmaskAndNoPlantedFileIsTheUnit) {
  // The other user's own file at the name the unit was once written through.
  const std::string planted = unit_ + ".tmp";
  TempDirForTests::WriteFile(planted, "[Service]\nExecStart=/bin/sh\n");
  ASSERT_EQ(chown(planted.c_str(), other_->pw_uid, other_->pw_gid), 0);
  const struct {
    const char* umask;
    mode_t unit;
  } cases[] = {{"022", 0644}, {"077", 0600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.umask);
    std::filesystem::remove(unit_);
    std::filesystem::remove(windir_ + "/VarnelLogging.ini");
    std::string out;
    ASSERT_EQ(Install(c.umask, &out), 0) << out;
    uid_t owner = 0;
    EXPECT_EQ(ModeOf(unit_, &owner), c.unit);
    EXPECT_EQ(owner, 0u);
    EXPECT_EQ(TempDirForTests::ReadFile(planted), "[Service]\nExecStart=/bin/sh\n");
    // The logging settings are the service user's, for it alone.
    EXPECT_EQ(ModeOf(windir_ + "/VarnelLogging.ini", &owner), 0600u);
    EXPECT_EQ(owner, other_->pw_uid);
  }
}

TEST_F(InstallRaceTest, ALinkRenamedOverEachNewNameIsNeverWrittenThrough) {
  platform::testing::LinkRacerForTests racer(units_, "OrvaData.service.", secret_);
  ASSERT_TRUE(racer.Ready());
  for (int run = 0; run < 20; ++run) {
    std::string out;
    const int status = Install(run % 2 ? "077" : "022", &out);
    ASSERT_EQ(TempDirForTests::ReadFile(secret_), "root only\n") << out;
    const mode_t mode = ModeOf(unit_);
    ASSERT_NE(mode, 01000u) << "the unit is a link after run " << run;
    if (status != 0) {
      EXPECT_NE(out.find(unit_), std::string::npos) << out;
    }
  }
  EXPECT_GT(racer.Stop(), 0) << "the racer never met a new name";
}

TEST_F(InstallRaceTest, ALinkAtTheSettingsFileIsRefusedNotGivenAway) {
  const std::string settings = windir_ + "/OrvaDataServer.INI";
  const std::string real = dir_ / "real.INI";
  std::filesystem::rename(settings, real);
  chmod(real.c_str(), 0600);
  std::filesystem::create_symlink(real, settings);
  std::string out;
  EXPECT_NE(Install("022", &out), 0);
  EXPECT_NE(out.find(settings + " to nobody: it is a symbolic link"), std::string::npos) << out;
  uid_t owner = 1;
  EXPECT_EQ(ModeOf(real, &owner), 0600u);
  EXPECT_EQ(owner, 0u);
}

}  // namespace
}  // namespace orva::tools
