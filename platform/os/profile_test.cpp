#include "platform/os/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "platform/os/temp_dir_for_tests.h"

namespace orva::platform {
namespace {

using namespace std::string_literals;

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_.UseAsPlatformFolders(); }
  std::string Ini(const std::string& text) {
    const std::string path = dir_ / "t.ini";
    platform::testing::TempDirForTests::WriteFile(path, text);
    return path;
  }
  platform::testing::TempDirForTests dir_;
};

TEST_F(ProfileTest, NamesCompareWithoutCase) {
  TIniFile ini(Ini("[Logging]\nLevel=4\nTCP = host \n"));
  EXPECT_EQ(ini.ReadString("LOGGING", "tcp", "x"), "host");
  EXPECT_EQ(ini.ReadInteger("logging", "LEVEL", 2), 4);
  EXPECT_TRUE(ini.SectionExists("lOgGiNg"));
  EXPECT_TRUE(ini.ValueExists("Logging", "level"));
  EXPECT_FALSE(ini.ValueExists("Logging", "HTTP"));
  EXPECT_FALSE(ini.SectionExists("Other"));
}

TEST_F(ProfileTest, StringsAndDefaults) {
  TIniFile ini(Ini("[S]\nEmpty=\nQuoted=\"  a b  \"\nSingle='x'\nHalf=\"x\nInner=a\"b\"\n"));
  struct Case {
    const char* key;
    const char* expected;
  } cases[] = {{"Empty", ""},   {"Quoted", "  a b  "}, {"Single", "x"},
               {"Half", "\"x"}, {"Inner", "a\"b\""},   {"Missing", "dflt"}};
  for (const Case& c : cases) EXPECT_EQ(ini.ReadString("S", c.key, "dflt"), c.expected) << c.key;
  EXPECT_EQ(ini.ReadString("NoSection", "Empty", "dflt"), "dflt");
}

TEST_F(ProfileTest, IntegersAndBooleans) {
  TIniFile ini(Ini("[S]\nA=12\nB=-5\nC=0x1F\nD=abc\nE=\nF=12abc\nG=true\nH=0\nI=2\n"));
  struct Case {
    const char* key;
    int32_t integer;  // with default 7
    bool boolean;     // with default true
  } cases[] = {{"A", 12, true}, {"B", -5, true},     {"C", 31, true}, {"D", 7, true},
               {"E", 7, true},  {"F", 7, true},      {"G", 7, true},  {"H", 0, false},
               {"I", 2, true},  {"Missing", 7, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(ini.ReadInteger("S", c.key, 7), c.integer) << c.key;
    EXPECT_EQ(ini.ReadBool("S", c.key, true), c.boolean) << c.key;
    EXPECT_EQ(ini.TryReadInteger("S", c.key),
              c.integer == 7 ? std::nullopt : std::optional<int32_t>(c.integer))
        << c.key;
  }
  EXPECT_FALSE(ini.ReadBool("S", "G", false));  // text is not a Boolean key
}

TEST_F(ProfileTest, WritesAreSavedAndReadBackExactly) {
  const std::string path = dir_ / "new.ini";
  {
    TIniFile ini(path);
    ini.WriteString("Logging", "Level", "2");
    ini.WriteString("Logging", "TCP", "");
    ini.WriteInteger("Logging", "Size", -10000);
    ini.WriteBool("Other", "On", true);
    ini.WriteString("Other", "Padded", "  x  ");
    ini.WriteString("Other", "Quoted", "\"q\"");
    ini.WriteString("LOGGING", "level", "3");  // same key, other case
  }
  EXPECT_EQ(
      platform::testing::TempDirForTests::ReadFile(path).find("Level=3\n") != std::string::npos,
      true);
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadInteger("Logging", "Level", 0), 3);
  EXPECT_EQ(ini.ReadString("Logging", "TCP", "x"), "");
  EXPECT_EQ(ini.ReadInteger("Logging", "Size", 0), -10000);
  EXPECT_TRUE(ini.ReadBool("Other", "On", false));
  EXPECT_EQ(ini.ReadString("Other", "Padded", ""), "  x  ");
  EXPECT_EQ(ini.ReadString("Other", "Quoted", ""), "\"q\"");
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Logging", "Other"}));
  EXPECT_EQ(ini.ReadSection("logging"), (std::vector<std::string>{"Level", "TCP", "Size"}));
  EXPECT_EQ(ini.ReadSectionValues("Logging"),
            (std::vector<std::string>{"Level=3", "TCP=", "Size=-10000"}));
}

// A key given twice is read as its first occurrence, also when the repeat
// lies in a repeated section; a repeated section's other keys are read as
// the first's. Each repeat is told with its line and the first's, and a
// write keeps the first values.
TEST_F(ProfileTest, TheFirstOfARepeatedKeyIsRead) {
  struct Read {
    const char* section;
    const char* key;
    const char* value;  // "(none)": missing
  };
  struct Case {
    std::string text;
    std::vector<Read> reads;
    std::vector<IniRepeat> repeats;
  };
  const Case cases[] = {
      {"[Server]\r\nPort=1\r\nport = 2\r\n",
       {{"Server", "Port", "1"}},
       {{"Server", "port", "2", 3, 2}}},
      {"[Server]\nListenAddress=127.0.0.1\n[Paths]\nA=1\n[server]\nListenAddress=0.0.0.0\n"
       "LogFile=x\n",
       {{"Server", "ListenAddress", "127.0.0.1"}, {"Server", "LogFile", "x"}, {"Paths", "A", "1"}},
       {{"server", "", "", 5, 1}, {"server", "ListenAddress", "0.0.0.0", 6, 2}}},
      // Keys before any section, comments and lines without "=" are no
      // entries; a section's name may lie past blanks and a line break.
      {"k=1\n; k=2\n#[A]\nk=3\njunk\n[ A ]\nx=1\n[\nA]\nx=2\n",
       {{"", "k", "1"}, {"A", "x", "1"}},
       {{"", "k", "3", 4, 1}, {"A", "", "", 9, 6}, {"A", "x", "2", 10, 7}}},
      // A lone CR ends a line; text past a NUL is not read.
      {"[A]\rx=1\rx=2\r\n\ny=1\0\ny=2\n"s,
       {{"A", "x", "1"}, {"A", "y", "1"}},
       {{"A", "x", "2", 3, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = Ini(c.text);
    TIniFile ini(path);
    for (const Read& r : c.reads)
      EXPECT_EQ(ini.ReadString(r.section, r.key, "(none)"), r.value) << r.section << " " << r.key;
    const std::vector<IniRepeat> repeats = ini.Repeats();
    ASSERT_EQ(repeats.size(), c.repeats.size());
    for (size_t i = 0; i < repeats.size(); ++i) {
      EXPECT_EQ(repeats[i].section, c.repeats[i].section) << i;
      EXPECT_EQ(repeats[i].key, c.repeats[i].key) << i;
      EXPECT_EQ(repeats[i].value, c.repeats[i].value) << i;
      EXPECT_EQ(repeats[i].line, c.repeats[i].line) << i;
      EXPECT_EQ(repeats[i].first_line, c.repeats[i].first_line) << i;
    }
    ini.WriteString("Other", "New", "1");
    TIniFile again(path);
    EXPECT_TRUE(again.Repeats().empty());
    for (const Read& r : c.reads)
      EXPECT_EQ(again.ReadString(r.section, r.key, "(none)"), r.value) << r.section << " " << r.key;
  }
}

TEST_F(ProfileTest, DeleteKeyAndEraseSection) {
  TIniFile ini(Ini("; settings\n[A]\nx=1\ny=2\n[B]\nz=3\n"));
  ini.DeleteKey("a", "X");
  ini.DeleteKey("A", "missing");
  ini.EraseSection("b");
  TIniFile again(ini.FileName());
  EXPECT_FALSE(again.ValueExists("A", "x"));
  EXPECT_EQ(again.ReadString("A", "y", ""), "2");
  EXPECT_FALSE(again.SectionExists("B"));
  EXPECT_NE(platform::testing::TempDirForTests::ReadFile(ini.FileName()).find("; settings"),
            std::string::npos);
}

TEST_F(ProfileTest, SeesChangesMadeThroughAnotherObject) {
  const std::string path = Ini("[A]\nx=1\n");
  TIniFile reader(path);
  EXPECT_EQ(reader.ReadString("A", "x", ""), "1");
  TIniFile writer(path);
  writer.WriteString("A", "x", "22");
  writer.WriteString("A", "y", "new");
  EXPECT_EQ(reader.ReadString("A", "x", ""), "22");
  // A write through the reader keeps what the other object wrote.
  reader.WriteString("A", "z", "3");
  TIniFile check(path);
  EXPECT_EQ(check.ReadSectionValues("A"), (std::vector<std::string>{"x=22", "y=new", "z=3"}));
}

TEST_F(ProfileTest, BareNameLiesInTheWindowsDirectory) {
  TIniFile ini("VarnelLogging.ini");
  EXPECT_EQ(ini.FileName(), dir_ / "windows/VarnelLogging.ini");
  ini.WriteString("Logging", "Level", "2");
  EXPECT_TRUE(
      platform::testing::TempDirForTests::ReadFile(dir_ / "windows/VarnelLogging.ini").size() > 0);
}

TEST_F(ProfileTest, RefusesWhatWouldChangeTheFileLayout) {
  TIniFile ini(Ini("[A]\nx=1\n"));
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {{"A", "x", "1\n[Admin]\npassword=p"},
               {"A]", "x", "1"},
               {"A", "x=y", "1"},
               {"A", "", "1"},
               {"A", "[B]", "1"},
               {"A\r", "x", "1"}};
  for (const Case& c : cases) {
    EXPECT_THROW(ini.WriteString(c.section, c.key, c.value), EIniFileException) << c.key;
  }
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"A"}));
  EXPECT_EQ(ini.ReadString("A", "x", ""), "1");
}

// A folder at the file's path reads as an empty file and is never written over.
TEST_F(ProfileTest, FolderAtThePathReadsAsEmpty) {
  std::filesystem::create_directories(dir_ / "folder.ini");
  TIniFile ini(dir_ / "folder.ini");
  EXPECT_EQ(ini.ReadString("Logging", "Level", "2"), "2");
  EXPECT_FALSE(ini.SectionExists("Logging"));
  EXPECT_THROW(ini.WriteString("Logging", "Level", "4"), EIniFileException);
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "folder.ini"));
}

// Only what is at the path and cannot be read is a read failure: a missing
// file (its folder missing too, or a file on the way) is no failure.
TEST_F(ProfileTest, ReadFailureNamesWhatCannotBeRead) {
  std::filesystem::create_directories(dir_ / "folder.ini");
  const std::string locked = dir_ / "locked.ini";
  platform::testing::TempDirForTests::WriteFile(locked, "[A]\nx=1\n");
  chmod(locked.c_str(), 0);
  struct Case {
    std::string path;
    std::string failure;
  };
  std::vector<Case> cases = {
      {Ini("[A]\nx=1\n"), ""},
      {dir_ / "missing.ini", ""},
      {dir_ / "no/such/x.ini", ""},
      {dir_ / "t.ini/x.ini", ""},
      {dir_ / "folder.ini", "cannot read " + (dir_ / "folder.ini") + ": Is a directory"}};
  // Root reads whatever the permissions say.
  if (geteuid() != 0) cases.push_back({locked, "cannot read " + locked + ": Permission denied"});
  for (const Case& c : cases) EXPECT_EQ(TIniFile(c.path).ReadFailure(), c.failure) << c.path;
}

// Saved in place, a file keeps its inode and mode and holds the same text a
// save through a temporary file writes, shorter ones cut to length.
TEST_F(ProfileTest, InPlaceSavesTheSameTextIntoTheFileItself) {
  const std::string before = "; kept\n[A]\nlong=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\nkeep=1\n";
  const std::string replaced = Ini(before);
  const std::string in_place = dir_ / "in-place.ini";
  platform::testing::TempDirForTests::WriteFile(in_place, before);
  chmod(in_place.c_str(), 0640);
  struct stat st {};
  ASSERT_EQ(stat(in_place.c_str(), &st), 0);
  const ino_t inode = st.st_ino;
  for (const auto& [path, save] :
       {std::pair{replaced, IniSave::kReplace}, std::pair{in_place, IniSave::kInPlace}}) {
    TIniFile ini(path, save);
    ini.WriteString("A", "new", "v");
    ini.DeleteKey("A", "long");
  }
  EXPECT_EQ(platform::testing::TempDirForTests::ReadFile(in_place),
            platform::testing::TempDirForTests::ReadFile(replaced));
  EXPECT_EQ(platform::testing::TempDirForTests::ReadFile(in_place).find("long"), std::string::npos);
  ASSERT_EQ(stat(in_place.c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, inode);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // A folder at the path is not written over.
  std::filesystem::create_directories(dir_ / "folder.ini");
  TIniFile folder(dir_ / "folder.ini", IniSave::kInPlace);
  EXPECT_THROW(folder.WriteString("A", "x", "1"), EIniFileException);
}

TEST_F(ProfileTest, WriteIntoMissingFolderRaises) {
  TIniFile ini(dir_ / "no/such/folder/x.ini");
  EXPECT_EQ(ini.ReadString("A", "x", "d"), "d");
  EXPECT_THROW(ini.WriteString("A", "x", "1"), EIniFileException);
}

}  // namespace
}  // namespace orva::platform
