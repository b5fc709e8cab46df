/*
 * Tests folders.h: the bare-name check and path splitting against tables of cases, the
 * environment-driven folders, the fallback to the earlier product-folder spelling, and file
 * operations inside a temporary folder that each test makes.
 */
#include "platform/os/folders.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/os/temp_dir_for_tests.h"

namespace orva::platform {
namespace {

TEST(FoldersTest, BareFileNames) {
  struct Case {
    const char* name;
    bool bare;
  } cases[] = {
      {"report.EQD", true}, {"{6F9619FF-8B86-D011-B42D-00C04FC964FF}.bdx", true},
      {"a b", true},        {"", false},
      {".", false},         {"..", false},
      {"a/b", false},       {"/etc/passwd", false},
      {"a\\b", false},      {"C:file", false},
      {"..\\x", false},     {"x..y", false},
      {"tab\there", false},
  };
  // Streaming c.name into the failure message shows which case failed.
  for (const Case& c : cases) EXPECT_EQ(IsBareFileName(c.name), c.bare) << c.name;
}

TEST(FoldersTest, PathParts) {
  struct Case {
    const char* path;
    const char* file_path;
    const char* dir;
    const char* name;
    const char* ext;
    const char* as_log;
  } cases[] = {
      {"/var/log/orva/app.txt", "/var/log/orva/", "/var/log/orva", "app.txt", ".txt",
       "/var/log/orva/app.log"},
      {"app", "", "", "app", "", "app.log"},
      {"/a.b/app", "/a.b/", "/a.b", "app", "", "/a.b/app.log"},
      {"/x/app.tar.gz", "/x/", "/x", "app.tar.gz", ".gz", "/x/app.tar.log"},
      {"/app.txt", "/", "/", "app.txt", ".txt", "/app.log"},
      {"dir/", "dir/", "dir", "", "", "dir/.log"},
  };
  // Each row goes through all five helpers. "/x/app.tar.gz" shows that only the last dot counts,
  // and "dir/" gives an empty file name.
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractFilePath(c.path), c.file_path) << c.path;
    EXPECT_EQ(ExtractFileDir(c.path), c.dir) << c.path;
    EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
    EXPECT_EQ(ExtractFileExt(c.path), c.ext) << c.path;
    EXPECT_EQ(ChangeFileExt(c.path, ".log"), c.as_log) << c.path;
  }
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/a//"), "/a");
  // The root keeps its only slash.
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
}

TEST(FoldersTest, PlatformFoldersFollowTheEnvironment) {
  platform::testing::TempDirForTests dir;
  // After UseAsPlatformFolders both folders are expected under dir. Empty variables must then give
  // the defaults again.
  dir.UseAsPlatformFolders();
  EXPECT_EQ(WindowsDirectory(), dir / "windows");
  EXPECT_EQ(TempDirectory(), dir / "tmp/");
  setenv("ORVA_WINDIR", "", 1);
  setenv("TMPDIR", "", 1);
  EXPECT_EQ(WindowsDirectory(), "/etc/orva");
  EXPECT_EQ(TempDirectory(), "/tmp/");
}

// The product folder has one spelling; what earlier versions left under the
// other is still found there, and only when the folder of today lacks it.
TEST(FoldersTest, ProductPathFindsWhatTheOtherSpellingHolds) {
  platform::testing::TempDirForTests dir;
  const std::string pf = dir / "pf";
  const std::string now = pf + "/VarnelSoft/Tessavo/";
  const std::string before = pf + "/Varnelsoft/Tessavo/";
  // With nothing on disk, both the plain and the slash-ended base give the current spelling.
  EXPECT_EQ(ProductPathIn(pf, "FileCache"), now + "FileCache");
  EXPECT_EQ(ProductPathIn(pf + "/", "FileCache"), now + "FileCache");

  std::filesystem::create_directories(before + "FileCache");
  platform::testing::TempDirForTests::WriteFile(before + "Log.log", "");
  // Only the earlier spelling now holds FileCache and Log.log.
  EXPECT_EQ(ProductPathIn(pf, "FileCache"), before + "FileCache");
  // Log.csl exists nowhere, but its companion Log.log lies in the earlier folder, so the path goes
  // there.
  EXPECT_EQ(ProductPathIn(pf, "Log.csl", "Log.log"), before + "Log.csl");
  // A name that neither folder holds stays with the current spelling.
  EXPECT_EQ(ProductPathIn(pf, "Other"), now + "Other");

  std::filesystem::create_directories(now + "FileCache");
  // Once the current folder holds the name too, the current folder wins.
  EXPECT_EQ(ProductPathIn(pf, "FileCache"), now + "FileCache");
}

TEST(FoldersTest, FilesAndFolders) {
  platform::testing::TempDirForTests dir;
  const std::string deep = dir / "a/b/c";
  EXPECT_FALSE(DirectoryExists(deep));
  // A trailing "/" is accepted and stripped before creation.
  ASSERT_TRUE(ForceDirectories(deep + "/"));
  EXPECT_TRUE(DirectoryExists(deep));
  EXPECT_FALSE(FileExists(deep));
  EXPECT_EQ(FileSizeOf(deep), -1);

  const std::string f = deep + "/x.txt";
  platform::testing::TempDirForTests::WriteFile(f, "12345");
  EXPECT_TRUE(FileExists(f));
  EXPECT_EQ(FileSizeOf(f), 5);

  // A rename never replaces an existing file.
  const std::string g = deep + "/y.txt";
  platform::testing::TempDirForTests::WriteFile(g, "other");
  // The target exists, so the rename fails and g keeps its text.
  EXPECT_FALSE(RenameFile(f, g));
  EXPECT_EQ(platform::testing::TempDirForTests::ReadFile(g), "other");
  ASSERT_TRUE(DeleteFile(g));
  EXPECT_TRUE(RenameFile(f, g));
  EXPECT_FALSE(FileExists(f));
  EXPECT_EQ(platform::testing::TempDirForTests::ReadFile(g), "12345");
  // DeleteFile refuses folders.
  EXPECT_FALSE(DeleteFile(deep));
  EXPECT_FALSE(ForceDirectories(""));
  // ForceDirectories(g) finds the file g, so mkdir fails with EEXIST and the DirectoryExists check
  // fails with it.
  EXPECT_FALSE(ForceDirectories(g + "/sub"));  // a file stands in the way
}

TEST(FoldersTest, ExeNameIsThisProgram) {
  // Expects the test binary's own name.
  EXPECT_EQ(ExtractFileName(ApplicationExeName()), "os_test");
}

}  // namespace
}  // namespace orva::platform
