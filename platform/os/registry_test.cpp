/*
 * These tests point the platform folders at a temporary directory, so each hive file lies under
 * its windows/registry folder and starts out missing. They check file naming, creating versus
 * read-only opens, absolute and relative paths, names compared without case, the default value,
 * subkeys derived from deep sections, and recursive delete.
 */
#include "platform/os/registry.h"

#include <gtest/gtest.h>

#include "platform/os/folders.h"
#include "platform/os/profile.h"
#include "platform/os/temp_dir_for_tests.h"

namespace orva::platform {
namespace {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_.UseAsPlatformFolders(); }
  platform::testing::TempDirForTests dir_;
};

TEST_F(RegistryTest, HivesAreProfileFilesInTheWindowsDirectory) {
  EXPECT_EQ(TRegistry::HiveFileName(HKEY_LOCAL_MACHINE),
            dir_ / "windows/registry/HKEY_LOCAL_MACHINE.ini");
  EXPECT_EQ(TRegistry::HiveFileName(HKEY_CLASSES_ROOT),
            dir_ / "windows/registry/HKEY_CLASSES_ROOT.ini");
  TRegistry reg(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion", true));
  reg.WriteString("ProgramFilesDir", "/opt");
  // Reading the hive directly shows that the key's path is the section name.
  TIniFile hive(TRegistry::HiveFileName(HKEY_LOCAL_MACHINE));
  EXPECT_EQ(hive.ReadString("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", ""),
            "/opt");
}

TEST_F(RegistryTest, ReadOnlyOpenOfMissingKeyFails) {
  TRegistry reg(HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(reg.OpenKeyReadOnly("\\SOFTWARE\\Vendor\\Product\\3.0"));
  EXPECT_FALSE(reg.OpenKey("SOFTWARE\\Vendor", false));
  // Failed opens leave no hive file behind.
  EXPECT_FALSE(FileExists(TRegistry::HiveFileName(HKEY_LOCAL_MACHINE)));
  // With no key open, the read goes to the root and yields "" when the value is missing.
  EXPECT_EQ(reg.ReadString("Dispatcher"), "");
}

TEST_F(RegistryTest, PathsValuesAndCase) {
  TRegistry reg(HKEY_CLASSES_ROOT);
  // The trailing separator is dropped, and CurrentPath has no leading one.
  ASSERT_TRUE(reg.OpenKey("\\CLSID\\{1234}\\", true));
  EXPECT_EQ(reg.CurrentPath(), "CLSID\\{1234}");
  ASSERT_TRUE(reg.OpenKey("LocalServer32", true));  // relative to the open key
  EXPECT_EQ(reg.CurrentPath(), "CLSID\\{1234}\\LocalServer32");
  // The empty name is the default value; its quotes and trailing blank read back unchanged.
  reg.WriteString("", "\"/usr/bin/x\" -automation ");
  reg.WriteString("ThreadingModel", "Apartment");

  TRegistry other(HKEY_CLASSES_ROOT);
  // A second object sees the writes because every call rereads the file.
  ASSERT_TRUE(other.OpenKeyReadOnly("\\clsid\\{1234}\\localserver32"));
  EXPECT_EQ(other.ReadString(""), "\"/usr/bin/x\" -automation ");
  EXPECT_EQ(other.ReadString("threadingmodel"), "Apartment");
  EXPECT_TRUE(other.ValueExists("ThreadingModel"));
  EXPECT_FALSE(other.ValueExists("Missing"));
  // The default value comes first because it was written first.
  EXPECT_EQ(other.GetValueNames(), (std::vector<std::string>{"", "ThreadingModel"}));
  EXPECT_THROW(other.WriteString("ThreadingModel", "Both"), ERegistryException);
  EXPECT_THROW(other.DeleteValue("ThreadingModel"), ERegistryException);

  EXPECT_TRUE(reg.DeleteValue("ThreadingModel"));
  EXPECT_FALSE(reg.DeleteValue("ThreadingModel"));
  EXPECT_FALSE(other.ValueExists("ThreadingModel"));
}

TEST_F(RegistryTest, SubkeysAndRecursiveDelete) {
  // A hand-written hive may name only deep keys: their parents exist too.
  ASSERT_TRUE(ForceDirectories(dir_ / "windows/registry"));
  // "clsid\\{a}" is the same key as "CLSID\\{A}", since case is ignored.
  platform::testing::TempDirForTests::WriteFile(
      dir_ / "windows/registry/HKEY_CLASSES_ROOT.ini",
      "[App.Thing]\n@=Thing\n[CLSID\\{A}\\ProgID]\n@=App.Thing\n"
      "[CLSID\\{B}]\n[clsid\\{a}\\LocalServer32]\n@=/bin/a\n");
  TRegistry reg(HKEY_CLASSES_ROOT);
  // CLSID has no section of its own and exists through its deeper sections.
  EXPECT_TRUE(reg.KeyExists("\\CLSID"));
  EXPECT_TRUE(reg.KeyExists("CLSID\\{A}"));
  EXPECT_FALSE(reg.KeyExists("CLSID\\{C}"));
  EXPECT_FALSE(reg.KeyExists("CLS"));  // a prefix of a name is no key
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"App.Thing", "CLSID"}));
  ASSERT_TRUE(reg.OpenKey("\\CLSID", false));
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"{A}", "{B}"}));
  ASSERT_TRUE(reg.OpenKey("{A}", false));
  // The two children come from differently cased sections.
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"ProgID", "LocalServer32"}));

  reg.CloseKey();
  // After CloseKey the relative path resolves from the root, and both sections under {A} are
  // removed.
  EXPECT_TRUE(reg.DeleteKey("CLSID\\{A}"));
  EXPECT_FALSE(reg.DeleteKey("CLSID\\{A}"));
  EXPECT_FALSE(reg.KeyExists("\\CLSID\\{A}\\LocalServer32"));
  EXPECT_TRUE(reg.KeyExists("\\CLSID\\{B}"));
  EXPECT_TRUE(reg.KeyExists("\\App.Thing"));
}

TEST_F(RegistryTest, CreatedKeysListUnderTheirParents) {
  TRegistry reg(HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKey("Software\\Orva\\Data", true));
  reg.CloseKey();
  ASSERT_TRUE(reg.OpenKey("Software", false));
  // OpenKey with creation also wrote the parent sections.
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"Orva"}));
}

}  // namespace
}  // namespace orva::platform
