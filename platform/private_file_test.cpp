/*
 * Tests the private-file functions, each in a fresh TempDirForTests folder: appending and the mode
 * of new files, truncating and create-new, exact modes under umask 022, and deleting own files. A
 * parameterized suite plants a link, a dangling link, a FIFO or a folder at the path. It then
 * checks that every open kind, reading, replacing and deleting refuse it, name the path and leave
 * the link's target with its text.
 */
#include "platform/private_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <functional>

#include "platform/temp_dir_for_tests.h"

namespace orva::platform {
namespace {

using ::testing::HasSubstr;
using testing::TempDirForTests;

// lstat reads a link's own mode; & 07777 drops the file type bits.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(PrivateFileTest, CreatesOwnerOnlyAndAppends) {
  TempDirForTests dir;
  const std::string path = dir / "log.txt";
  WritePrivateFile(path, "first\n", PrivateOpen::kAppend);
  // Bytes above 0x7F and a CR LF pair must come back unchanged, as write passes bytes through
  // untranslated.
  WritePrivateFile(path, "zweite Zeile \xE4\xF6\xFC\r\n", PrivateOpen::kAppend);
  EXPECT_EQ(TempDirForTests::ReadFile(path), "first\nzweite Zeile \xE4\xF6\xFC\r\n");
  // kAppend never calls fchmod, so this exact 0600 holds while the umask leaves the owner's bits.
  EXPECT_EQ(ModeOf(path), 0600u);

  // The mode is only for a new file; group read is asked for by name.
  const std::string shared = dir / "shared.log";
  WritePrivateFile(shared, "x", PrivateOpen::kAppend, kOwnerAndGroupRead);
  // Passes when group read is the only group or other bit set, or none is: umask 022 gives 0640
  // and 0040 on both sides, umask 077 gives 0600 and 0 on both sides.
  EXPECT_EQ(ModeOf(shared) & 0077u, ModeOf(shared) & 0040u);
}

TEST(PrivateFileTest, TruncateAndCreateNew) {
  TempDirForTests dir;
  const std::string path = dir / "f";
  TempDirForTests::WriteFile(path, "old text");
  WritePrivateFile(path, "new", PrivateOpen::kTruncate);
  EXPECT_EQ(TempDirForTests::ReadFile(path), "new");

  // O_EXCL fails on the existing file before anything is truncated, so the old text stays.
  EXPECT_THROW(OpenPrivateFile(path, PrivateOpen::kCreateNew), EPrivateFileError);
  EXPECT_EQ(TempDirForTests::ReadFile(path), "new");
  // Empty text writes nothing, yet the file is made and fchmod gives it exactly 0600.
  WritePrivateFile(dir / "fresh", "", PrivateOpen::kCreateNew);
  EXPECT_EQ(ModeOf(dir / "fresh"), 0600u);
}

// what names the case and its test, plant puts something at path (a link may point at target), and
// reason is the text expected in the error.
struct RefusedCase {
  const char* what;
  std::function<void(const std::string& path, const std::string& target)> plant;
  const char* reason;
};

class RefusedPathTest : public ::testing::TestWithParam<RefusedCase> {};

// Whatever sits at the path, nothing is written through it and the target of
// a link keeps its text.
TEST_P(RefusedPathTest, NothingIsWrittenThroughIt) {
  TempDirForTests dir;
  const std::string path = dir / "log";
  const std::string target = dir / "target";
  TempDirForTests::WriteFile(target, "keep");
  GetParam().plant(path, target);
  for (PrivateOpen how : {PrivateOpen::kAppend, PrivateOpen::kTruncate, PrivateOpen::kCreateNew}) {
    try {
      close(OpenPrivateFile(path, how));
      ADD_FAILURE() << "opened " << GetParam().what;
    } catch (const EPrivateFileError& e) {
      EXPECT_THAT(e.what(), HasSubstr(path));
      // Under kCreateNew, open fails with EEXIST for anything at the path, so only the path is
      // checked there.
      if (how != PrivateOpen::kCreateNew) {
        EXPECT_THAT(e.what(), HasSubstr(GetParam().reason));
      }
    }
  }
  // Read, replaced or removed by name: refused the same way, and the thing
  // planted stays where it is.
  const auto error_of = [](const std::function<void()>& call) -> std::string {
    try {
      call();
    } catch (const EPrivateFileError& e) {
      return e.what();
    }
    // A call that throws nothing yields text without the path, so the HasSubstr check fails.
    return "no error";
  };
  EXPECT_THAT(error_of([&] { ReadWholeFile(path); }), HasSubstr(path));
  EXPECT_THAT(error_of([&] { ReplaceFile(path, "x"); }), HasSubstr(path));
  EXPECT_FALSE(DeleteOwnFile(path));
  // symlink_status counts a dangling link as present.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path)));
  EXPECT_EQ(TempDirForTests::ReadFile(target), "keep");
}

// Whatever the umask, a file replaced or truncated is its owner's only, a
// file left by others' rules included; nothing is left beside it.
TEST(PrivateFileTest, ReplacedAndTruncatedFilesAreOwnerOnlyWhateverTheUmask) {
  TempDirForTests dir;
  // umask 022 would leave group and other read on new files; the 0600 checks below need the exact
  // mode set by fchmod.
  const mode_t old_umask = umask(022);
  const std::string fresh = dir / "fresh";
  ReplaceFile(fresh, "one");
  const std::string old = dir / "old";
  TempDirForTests::WriteFile(old, "old text");
  chmod(old.c_str(), 0644);
  ReplaceFile(old, "new");
  const std::string truncated = dir / "truncated";
  TempDirForTests::WriteFile(truncated, "old text");
  chmod(truncated.c_str(), 0644);
  WritePrivateFile(truncated, "short", PrivateOpen::kTruncate);
  umask(old_umask);

  EXPECT_EQ(ReadWholeFile(fresh), "one");
  EXPECT_EQ(ReadWholeFile(old), "new");
  EXPECT_EQ(ReadWholeFile(truncated), "short");
  for (const std::string& path : {fresh, old, truncated}) EXPECT_EQ(ModeOf(path), 0600u) << path;
  // Only the three files remain, so no temporary file of ReplaceFile is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);

  EXPECT_TRUE(DeleteOwnFile(old));
  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_FALSE(DeleteOwnFile(old));
}

TEST(PrivateFileTest, EmptyFileIsMadeOnlyWhereNothingIs) {
  TempDirForTests dir;
  const mode_t old_umask = umask(022);
  CreateEmptyFileIfMissing(dir / "db");
  umask(old_umask);
  EXPECT_EQ(ModeOf(dir / "db"), 0600u);
  EXPECT_EQ(TempDirForTests::ReadFile(dir / "db"), "");

  TempDirForTests::WriteFile(dir / "kept", "data");
  CreateEmptyFileIfMissing(dir / "kept");
  EXPECT_EQ(TempDirForTests::ReadFile(dir / "kept"), "data");
  std::filesystem::create_symlink(dir / "elsewhere", dir / "link");
  // O_EXCL refuses even this dangling link, so its target elsewhere is never created.
  CreateEmptyFileIfMissing(dir / "link");
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
}

INSTANTIATE_TEST_SUITE_P(
    Plants, RefusedPathTest,
    ::testing::Values(RefusedCase{"a link to a file",
                                  [](const std::string& p, const std::string& t) {
                                    std::filesystem::create_symlink(t, p);
                                  },
                                  "symbolic link"},
                      RefusedCase{"a dangling link",
                                  [](const std::string& p, const std::string& t) {
                                    std::filesystem::create_symlink(t + ".missing", p);
                                  },
                                  "symbolic link"},
                      RefusedCase{"a FIFO",
                                  [](const std::string& p, const std::string&) {
                                    ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
                                  },
                                  "not a regular file"},
                      RefusedCase{"a folder",
                                  [](const std::string& p, const std::string&) {
                                    std::filesystem::create_directory(p);
                                  },
                                  "Is a directory"}),
    [](const auto& info) {
      // Parameter names may hold only letters, digits and underscores, so "a link to a file"
      // becomes a_link_to_a_file.
      std::string name;
      for (char c : std::string(info.param.what))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

}  // namespace
}  // namespace orva::platform
