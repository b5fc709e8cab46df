/*
 * Tests TEMISConfig in two parts: reading the data name's section of "OrvaDataServer.INI", and
 * rewriting "DataClient.INI". Each test gets a fresh temporary folder whose "windows" subfolder
 * serves as the settings folder, writes files there and checks the parsed fields, the defaults,
 * the error texts and the exact bytes left in the client file. The client-file tests check that
 * the ninth "~" token is stripped by position and that the file is written in place. They also
 * check that loops, FIFOs, folders, unreadable files and links others could have planted are
 * refused, and that every other line keeps its text and line end.
 */
#include "emis/plugin/EMISConfig.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "emis/plugin/plugin_error.h"
#include "platform/os/profile.h"
#include "platform/os/temp_dir_for_tests.h"
#include "platform/vocabulary/error_of_for_tests.h"

namespace orva::emis::plugin {
namespace {

class EMISConfigTest : public ::testing::Test {
 protected:
  // Runs before every test, so each one starts from an empty folder and no test sees another's
  // files.
  void SetUp() override { dir_.UseAsPlatformFolders(); }
  void WriteSettings(const std::string& text) {
    platform::testing::TempDirForTests::WriteFile(dir_ / "windows/OrvaDataServer.INI", text);
  }
  // A failed stat gives 0, so a missing file reads as inode 0 rather than failing the test here.
  static ino_t Inode(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }
  std::string ClientSettings() {
    return platform::testing::TempDirForTests::ReadFile(dir_ / "windows/DataClient.INI");
  }

  platform::testing::TempDirForTests dir_;
};

// SQLScriptPath and StoreFilesInDB come from [Paths], the rest from the data name's section.
// IntDBType=5 maps to dbSQLServerUK and Interface=2 to kADO. The connection string keeps its inner
// "=" and ";", so only the first "=" of a line splits key from value.
TEST_F(EMISConfigTest, FullSection) {
  WriteSettings(
      "[Paths]\nSQLScriptPath=/srv/cache\nStoreFilesInDB=1\n"
      "[Practice]\nADOConnectionstring=Provider=SQLOLEDB.1;Password=secret;User ID=sa\n"
      "IntDBType=5\nInterface=2\nClassName=EMISAPI.Server\nMinimumMinutes=15\n"
      "InterBaseDatabaseName=/db/rep.fdb\nDumpLoadedXML=1\nErrorDumpFolder=/var/dumps\n");
  TEMISConfig config;
  config.ReadSettingsForDataname("Practice");
  EXPECT_EQ(config.ADOConnectionstring, "Provider=SQLOLEDB.1;Password=secret;User ID=sa");
  EXPECT_EQ(config.IntDBType, common::TIntDBType::dbSQLServerUK);
  EXPECT_EQ(config.Interface, DBInterface::kADO);
  EXPECT_EQ(config.ClassName, "EMISAPI.Server");
  EXPECT_EQ(config.SQLScriptPath, "/srv/cache");
  EXPECT_TRUE(config.StoreFilesInDB);
  EXPECT_EQ(config.MinimumMinutes, 15);
  EXPECT_EQ(config.InterBaseDatabaseName, "/db/rep.fdb");
  EXPECT_TRUE(config.DumpLoadedXML);
  EXPECT_EQ(config.ErrorDumpFolder, "/var/dumps");
}

// Only ADOConnectionstring is required: each missing key leaves the value the header gives the
// member.
TEST_F(EMISConfigTest, ConnectionStringOnlyGivesTheDefaults) {
  WriteSettings("[Practice]\nADOConnectionstring=DSN=x\n");
  TEMISConfig config;
  config.ReadSettingsForDataname("Practice");
  EXPECT_EQ(config.IntDBType, common::TIntDBType::dbInterBase);
  EXPECT_EQ(config.Interface, DBInterface::kFirebird);
  EXPECT_EQ(config.ClassName, "Unknown");
  EXPECT_EQ(config.SQLScriptPath, "Unknown");
  EXPECT_FALSE(config.StoreFilesInDB);
  EXPECT_EQ(config.MinimumMinutes, 0);
  EXPECT_EQ(config.InterBaseDatabaseName, "");
  EXPECT_FALSE(config.DumpLoadedXML);
  EXPECT_EQ(config.ErrorDumpFolder, "");
}

TEST_F(EMISConfigTest, MissingSectionOrFileFails) {
  TEMISConfig config;
  // The first pass writes nothing, so the file is missing; the second has a section, but not
  // Practice's. Both must give the same text, and one config object serves both passes.
  for (const char* settings : {"", "[Other]\nADOConnectionstring=DSN=x\n"}) {
    if (*settings != '\0') WriteSettings(settings);
    try {
      config.ReadSettingsForDataname("Practice");
      FAIL();
    } catch (const EEMISPluginError& e) {
      EXPECT_STREQ(e.what(), "No database connection strings found for Practicein  INI file");
    }
  }
}

struct TokenCase {
  std::string login;
  std::string stored;
};

class PasswordTokenTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(PasswordTokenTest, OnlyTheNinthTokenGoes) {
  EXPECT_EQ(TEMISConfig::WithoutPasswordToken(GetParam().login), GetParam().stored);
}

// Cases: the ninth token's text goes and its "~" stays; the token is chosen by position, not by
// value; a tenth token survives behind an empty ninth; an empty ninth changes nothing; fewer than
// nine tokens leave the string as it is.
INSTANTIATE_TEST_SUITE_P(
    Logins, PasswordTokenTest,
    ::testing::Values(TokenCase{"1~EMIS~b~c~d~2~x~USER~pw", "1~EMIS~b~c~d~2~x~USER~"},
                      // The password also stands in other tokens: they stay.
                      TokenCase{"1~pw~pw~c~d~2~pw~pw~pw", "1~pw~pw~c~d~2~pw~pw~"},
                      TokenCase{"1~EMIS~b~c~d~2~x~USER~pw~rest", "1~EMIS~b~c~d~2~x~USER~~rest"},
                      TokenCase{"1~EMIS~b~c~d~2~x~USER~", "1~EMIS~b~c~d~2~x~USER~"},
                      TokenCase{"1~EMIS~short", "1~EMIS~short"}));

// Two updates in a row: ClientDataSource keeps the last login string whole, password included,
// while the file gets the stripped one. Other keys of [Tessavo], and SQLPassword in [Else], stay.
TEST_F(EMISConfigTest, ClientSettingsWithTessavoSection) {
  platform::testing::TempDirForTests::WriteFile(
      dir_ / "windows/DataClient.INI",
      "[Tessavo]\nSQLDataSource=old\nSQLUsername=u\nSQLPassword=p\n"
      "Other=kept\n[Else]\nSQLPassword=stays\n");
  const ino_t inode = Inode(dir_ / "windows/DataClient.INI");
  TEMISConfig config;
  config.UpdateClientSettings("0~EMIS~a~b~c~1~z~ME~pw");
  config.UpdateClientSettings("0~EMIS~a~b~c~1~z~YOU~pw2");
  EXPECT_EQ(config.ClientDataSource, "0~EMIS~a~b~c~1~z~YOU~pw2");
  platform::TIniFile ini(dir_ / "windows/DataClient.INI");
  EXPECT_EQ(ini.ReadString("Tessavo", "SQLDataSource", "?"), "0~EMIS~a~b~c~1~z~YOU~");
  EXPECT_FALSE(ini.ValueExists("Tessavo", "SQLUsername"));
  EXPECT_FALSE(ini.ValueExists("Tessavo", "SQLPassword"));
  EXPECT_EQ(ini.ReadString("Tessavo", "Other", "?"), "kept");
  EXPECT_EQ(ini.ReadString("Else", "SQLPassword", "?"), "stays");
  // The password must not survive anywhere in the raw file, not just under the read keys.
  EXPECT_EQ(ClientSettings().find("pw2"), std::string::npos);
  // Written in place: a service may write this file where it may not write
  // the settings folder.
  EXPECT_EQ(Inode(dir_ / "windows/DataClient.INI"), inode);
}

// Client settings that cannot be read, or that another user may have put
// there, are named at once, not taken for a file without the section, and
// nothing is written through them.
TEST_F(EMISConfigTest, UnreadableOrPlantedClientSettingsAreNamed) {
  const std::string windir = dir_ / "windows";
  const std::string path = windir + "/DataClient.INI";
  const std::string elsewhere = dir_ / "elsewhere.ini";
  // The root-only cases hand the folder or the link to "nobody", so they need both root and that
  // account.
  const passwd* nobody = getpwnam("nobody");
  const bool as_root = geteuid() == 0 && nobody != nullptr;
  struct Case {
    const char* how;
    bool needs_root;
    std::function<void()> plant;
    std::string reason;
  };
  // Every link case points at "elsewhere", whose text is checked afterwards to prove nothing was
  // written through the link.
  const auto link = [&] { std::filesystem::create_symlink(elsewhere, path); };
  const Case cases[] = {
      {"a link that loops", false, [&] { std::filesystem::create_symlink(path, path); },
       "Too many levels of symbolic links"},
      {"a FIFO", false, [&] { mkfifo(path.c_str(), 0666); }, "it is not a regular file"},
      {"a folder", false, [&] { std::filesystem::create_directory(path); }, "Is a directory"},
      {"a link in a folder others may write", false,
       [&] {
         link();
         chmod(windir.c_str(), 0777);
       },
       "it is a symbolic link in a folder that others may write"},
      {"a link in a folder of another user", true,
       [&] {
         link();
         chown(windir.c_str(), nobody->pw_uid, nobody->pw_gid);
       },
       "it is a symbolic link in a folder that others may write"},
      {"a link of another user", true,
       [&] {
         link();
         lchown(path.c_str(), nobody->pw_uid, nobody->pw_gid);
       },
       "it is a symbolic link of another user (uid " +
           std::to_string(nobody != nullptr ? nobody->pw_uid : 0) + ")"},
      {"mode 000", false,
       [&] {
         platform::testing::TempDirForTests::WriteFile(path, "[Tessavo]\n");
         chmod(path.c_str(), 0);
       },
       "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    if (c.needs_root && !as_root) continue;
    // Root bypasses the 000 mode, so the read would succeed and the expected error would not come.
    if (std::string(c.how) == "mode 000" && geteuid() == 0) continue;  // root reads it all the same
    // Each case resets the folder to the test user with mode 0755 and removes what the last case
    // planted, so no case inherits another's state.
    std::filesystem::remove_all(path);
    chmod(windir.c_str(), 0755);
    chown(windir.c_str(), geteuid(), getegid());
    // Rewritten before each plant, so the check below sees this case's effect only.
    platform::testing::TempDirForTests::WriteFile(elsewhere, "[Tessavo]\nSQLDataSource=old\n");
    c.plant();
    TEMISConfig config;
    // The reason is the system's error text, or the code's own wording for FIFOs and planted
    // links, behind "cannot read <path>: ".
    EXPECT_EQ(
        platform::testing::ErrorOf([&] { config.UpdateClientSettings("0~EMIS~a~b~c~1~z~ME~pw"); }),
        "cannot read " + path + ": " + c.reason);
    EXPECT_EQ(platform::testing::TempDirForTests::ReadFile(elsewhere),
              "[Tessavo]\nSQLDataSource=old\n");
  }
}

// A link the operator made (in a folder no one else may write) is followed:
// the file it names is updated, and the link stays.
TEST_F(EMISConfigTest, TheOperatorsLinkIsFollowed) {
  // The "windows" folder keeps mode 0755 and the test user as owner, so this link counts as the
  // operator's and is followed.
  const std::string path = dir_ / "windows/DataClient.INI";
  const std::string client = dir_ / "client.ini";
  // CRLF line ends in the target must come back as CRLF on the new line.
  platform::testing::TempDirForTests::WriteFile(client, "[Tessavo]\r\nSQLDataSource=old\r\n");
  std::filesystem::create_symlink(client, path);
  TEMISConfig config;
  config.UpdateClientSettings("0~EMIS~a~b~c~1~z~ME~pw");
  EXPECT_EQ(platform::testing::TempDirForTests::ReadFile(client),
            "[Tessavo]\r\nSQLDataSource=0~EMIS~a~b~c~1~z~ME~\r\n");
  EXPECT_TRUE(std::filesystem::is_symlink(path));
}

// Only the section's three keys change; every other line, comment and line
// end stays as the client's file has it.
TEST_F(EMISConfigTest, ClientSettingsChangeOnlyTheirKeys) {
  struct Case {
    const char* label;
    std::string before;
    std::string after;
  };
  const std::string v = "SQLDataSource=0~EMIS~a~b~c~1~z~ME~";
  // Names match in any case with blanks allowed; the new key goes after the section's last key
  // line (or right after its header when there is none), before blank lines. A header with no line
  // end gains CRLF lines. In a repeated section the first gets the value and later SQLDataSource
  // and password lines go. ";" and "#" lines are not keys.
  const Case cases[] = {
      {"names in any case, blanks around them",
       " [ tessavo ] \n; note\nsqldatasource = old\nX = 1\n",
       " [ tessavo ] \n; note\nsqldatasource=0~EMIS~a~b~c~1~z~ME~\nX = 1\n"},
      {"a new key after the section's last", "[Tessavo]\r\nA=1\r\n\r\n[B]\r\nC=2\r\n",
       "[Tessavo]\r\nA=1\r\n" + v + "\r\n\r\n[B]\r\nC=2\r\n"},
      {"a header without a line end", "[Tessavo]", "[Tessavo]\r\n" + v + "\r\n"},
      {"repeated sections and keys",
       "[Tessavo]\nSQLDataSource=a\n[X]\nSQLUsername=kept\n[TESSAVO]\nSQLDataSource=b\nsqlpassword="
       "p\n",
       "[Tessavo]\n" + v + "\n[X]\nSQLUsername=kept\n[TESSAVO]\n"},
      {"comments that look like keys", "[Tessavo]\n;SQLPassword=x\n#SQLDataSource=y\n",
       "[Tessavo]\n" + v + "\n;SQLPassword=x\n#SQLDataSource=y\n"},
  };
  const std::string path = dir_ / "windows/DataClient.INI";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    platform::testing::TempDirForTests::WriteFile(path, c.before);
    TEMISConfig config;
    config.UpdateClientSettings("0~EMIS~a~b~c~1~z~ME~pw");
    EXPECT_EQ(ClientSettings(), c.after);
  }
}

// Without a [Tessavo] section the file keeps every byte, even a SQLPassword in another section.
TEST_F(EMISConfigTest, ClientSettingsWithoutTessavoSectionStayAsTheyAre) {
  const std::string before = "[Other]\nSQLPassword=p\n";
  platform::testing::TempDirForTests::WriteFile(dir_ / "windows/DataClient.INI", before);
  TEMISConfig config;
  config.UpdateClientSettings("0~EMIS~a~b~c~1~z~ME~pw");
  EXPECT_EQ(ClientSettings(), before);
}

}  // namespace
}  // namespace orva::emis::plugin
