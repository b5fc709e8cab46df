// orva-register against the registry stand-in of a temporary settings
// folder: a library given by a relative path is registered under its
// absolute one, and --unregister removes its classes again.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/automation/class_registry.h"
#include "platform/automation/dispatch.h"
#include "platform/temp_dir_for_tests.h"

namespace orva::tools {
namespace {

constexpr char kProgID[] = "OrvaAutoTest.InProc";

class RegisterToolTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("ORVA_WINDIR", dir_.path().c_str(), 1); }
  void TearDown() override { unsetenv("ORVA_WINDIR"); }

  // Runs the tool from the build folder, so that "lib/..." is relative;
  // its exit status, with stdout and stderr in out.
  int Run(const std::string& args, std::string* out) {
    const std::string file = dir_ / "output";
    const std::string command =
        "cd '" + std::filesystem::path(ORVA_LIB_DIR).parent_path().string() + "' && ORVA_WINDIR='" +
        dir_.path() + "' '" ORVA_BIN_DIR "/orva-register' " + args + " >'" + file + "' 2>&1";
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

}  // namespace
}  // namespace orva::tools
