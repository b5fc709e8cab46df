// orva-register against the registry stand-in of a temporary settings
// folder: a library given by a relative path is registered under its
// absolute one, and --unregister removes its classes again.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/automation/class_registry.h"
#include "platform/automation/dispatch.h"
#include "platform/os/link_racer_for_tests.h"
#include "platform/os/temp_dir_for_tests.h"

namespace orva::tools {
namespace {

constexpr char kProgID[] = "OrvaAutoTest.InProc";

class RegisterToolTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("ORVA_WINDIR", dir_.path().c_str(), 1); }
  void TearDown() override { unsetenv("ORVA_WINDIR"); }

  // Runs the tool from the build folder, so that "lib/..." is relative;
  // its exit status, with stdout and stderr in out.
  int Run(const std::string& args, std::string* out, const std::string& windir = "",
          const char* umask = "022") {
    const std::string file = dir_ / "output";
    const std::string command =
        "cd '" + std::filesystem::path(ORVA_LIB_DIR).parent_path().string() + "' && umask " +
        umask + " && ORVA_WINDIR='" + (windir.empty() ? dir_.path() : windir) +
        "' '" ORVA_BIN_DIR "/orva-register' " + args + " >'" + file + "' 2>&1";
    const int status = std::system(command.c_str());
    *out = platform::testing::TempDirForTests::ReadFile(file);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  platform::testing::TempDirForTests dir_;
};

TEST_F(RegisterToolTest, RegistersByAbsolutePathAndUnregisters) {
  const std::string library = std::string(ORVA_LIB_DIR) + "/libautomation_test_inproc.so";
  std::string out;
  ASSERT_EQ(Run("lib/libautomation_test_inproc.so", &out), 0) << out;
  EXPECT_EQ(out, "Registered " + library + " in " + dir_.path() + "/registry\n");
  EXPECT_EQ(automation::LookupClass(kProgID).inproc_server, library);

  ASSERT_EQ(Run("--unregister ./lib/../lib/libautomation_test_inproc.so", &out), 0) << out;
  EXPECT_EQ(out, "Unregistered " + library + "\n");
  EXPECT_THROW(automation::LookupClass(kProgID), automation::EOleException);
}

TEST_F(RegisterToolTest, RefusesWhatIsNoLibrary) {
  const struct {
    std::string file;  // relative to the build folder
    std::string error;
  } cases[] = {
      {"lib/missing.so",
       "orva-register: No library " + std::string(ORVA_LIB_DIR) + "/missing.so\n"},
      // A program is a file but has no registration entry.
      {"bin/orva-register",
       "orva-register: Cannot load " + std::string(ORVA_BIN_DIR) + "/orva-register"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(Run(c.file, &out), 1) << c.file;
    EXPECT_EQ(out.rfind(c.error, 0), 0u) << out;
  }
  EXPECT_THROW(automation::LookupClass(kProgID), automation::EOleException);
}

// The registry folder belongs to the service user, who renames a link to a
// root-only file over each new name beside the hive while root registers
// and unregisters: nothing is written through the link, the hive is never
// left a link, and a new hive is no wider than the umask allows.
TEST_F(RegisterToolTest, HiveIsNeverWrittenThroughALinkOfTheFolderOwner) {
  using platform::testing::LinkRacerForTests;
  if (!LinkRacerForTests::Possible()) GTEST_SKIP() << "needs root and the user nobody";
  const platform::testing::TempDirForTests windir(platform::testing::OutsideTmpForTests());
  chmod(windir.path().c_str(), 0755);
  const std::string registry = windir / "registry";
  std::filesystem::create_directory(registry);
  ASSERT_EQ(chown(registry.c_str(), LinkRacerForTests::Racer()->pw_uid,
                  LinkRacerForTests::Racer()->pw_gid),
            0);
  const std::string secret = windir / "secret";
  platform::testing::TempDirForTests::WriteFile(secret, "root only\n");
  chmod(secret.c_str(), 0600);
  const std::string hive = registry + "/HKEY_CLASSES_ROOT.ini";
  const struct {
    const char* umask;
    mode_t mode;
  } cases[] = {{"022", 0644}, {"077", 0600}};
  for (const auto& c : cases) {
    std::filesystem::remove(hive);
    LinkRacerForTests racer(registry, "HKEY_CLASSES_ROOT.ini.", secret);
    ASSERT_TRUE(racer.Ready());
    for (int run = 0; run < 10; ++run) {
      std::string out;
      const int status =
          Run(std::string(run % 2 ? "--unregister " : "") + "lib/libautomation_test_inproc.so",
              &out, windir.path(), c.umask);
      ASSERT_EQ(platform::testing::TempDirForTests::ReadFile(secret), "root only\n") << out;
      struct stat st {};
      if (lstat(hive.c_str(), &st) == 0) {
        ASSERT_TRUE(S_ISREG(st.st_mode)) << c.umask << " run " << run;
        EXPECT_EQ(st.st_mode & 0777, c.mode) << c.umask;
      }
      if (status != 0) {
        EXPECT_NE(out.find(hive), std::string::npos) << out;
      }
    }
    EXPECT_GT(racer.Stop(), 0) << "the racer never met a new name";
  }
}

}  // namespace
}  // namespace orva::tools
