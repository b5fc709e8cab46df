/*
 * Checks the private-file helpers, each test in its own temporary folder. It covers files made
 * owner-only and appended to, the exact modes of replaced files under several umasks, and creation
 * of empty files only where nothing exists. The parameterized RefusedPathTest uses one case's
 * plant function to put a link, a dangling link, a FIFO or a folder at the path. It then tries
 * every way of opening, reading, replacing and deleting that path, checking both the error text
 * and that a link's target still holds its text.
 */
#include "platform/os/private_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <functional>

#include "platform/os/temp_dir_for_tests.h"

namespace orva::platform {
namespace {

using ::testing::HasSubstr;
using testing::TempDirForTests;

// lstat reports a link at path by its own mode, not its target's; the 07777 mask keeps the
// permission, setuid, setgid and sticky bits and drops the file type bits.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(PrivateFileTest, CreatesOwnerOnlyAndAppends) {
  TempDirForTests dir;
  const std::string path = dir / "log.txt";
  WritePrivateFile(path, "first\n", PrivateOpen::kAppend);
  // The second write must land after the first rather than replace it, and the raw bytes and CR LF
  // pair must come back exactly as written.
  WritePrivateFile(path, "zweite Zeile \xE4\xF6\xFC\r\n", PrivateOpen::kAppend);
  EXPECT_EQ(TempDirForTests::ReadFile(path), "first\nzweite Zeile \xE4\xF6\xFC\r\n");
  // Still 0600 after the second append, because the mode applies only when the file is created.
  EXPECT_EQ(ModeOf(path), 0600u);

  // The mode is only for a new file; group read is asked for by name.
  const std::string shared = dir / "shared.log";
  WritePrivateFile(shared, "x", PrivateOpen::kAppend, kOwnerAndGroupRead);
  // Under umask 022 the file is 0640 and both sides are 040; under umask 077 it is 0600 and both
  // sides are 0. Either way no bit beyond group read is set for group or others.
  EXPECT_EQ(ModeOf(shared) & 0077u, ModeOf(shared) & 0040u);
}

TEST(PrivateFileTest, ReplaceAndCreateNew) {
  TempDirForTests dir;
  const std::string path = dir / "f";
  TempDirForTests::WriteFile(path, "old text");
  // ReplaceFile defaults to NewFileMode::kOwnerOnly, so the replaced file is 0600.
  ReplaceFile(path, "new");
  EXPECT_EQ(TempDirForTests::ReadFile(path), "new");

  // kCreateNew refuses an existing regular file as well, and the following check shows the refusal
  // left its contents untouched.
  EXPECT_THROW(OpenPrivateFile(path, PrivateOpen::kCreateNew), EPrivateFileError);
  EXPECT_EQ(TempDirForTests::ReadFile(path), "new");
  WritePrivateFile(dir / "fresh", "", PrivateOpen::kCreateNew);
  EXPECT_EQ(ModeOf(dir / "fresh"), 0600u);
  EXPECT_TRUE(DeleteOwnFile(path));
  EXPECT_FALSE(std::filesystem::exists(path));
  // A second delete finds nothing and returns false rather than raising.
  EXPECT_FALSE(DeleteOwnFile(path));
}

struct RefusedCase {
  const char* what;
  // plant makes the object at path; target is the real file a link may point to.
  std::function<void(const std::string& path, const std::string& target)> plant;
  // The words the error must contain for kAppend.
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
  for (PrivateOpen how : {PrivateOpen::kAppend, PrivateOpen::kCreateNew}) {
    try {
      close(OpenPrivateFile(path, how));
      ADD_FAILURE() << "opened " << GetParam().what;
    } catch (const EPrivateFileError& e) {
      EXPECT_THAT(e.what(), HasSubstr(path));
      // For kCreateNew the error may only say that something exists at the path, so only the path
      // is checked.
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
    return "no error";
  };
  EXPECT_THAT(error_of([&] { ReadWholeFile(path); }), HasSubstr(path));
  EXPECT_THAT(error_of([&] { ReplaceFile(path, "x"); }), HasSubstr(path));
  EXPECT_FALSE(DeleteOwnFile(path));
  // symlink_status does not follow the link, so a dangling link still counts as present.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path)));
  EXPECT_EQ(TempDirForTests::ReadFile(target), "keep");
}

// A replaced file's permissions under each umask: owner-only files are 600
// whatever was there; others keep a replaced file's read and write bits and
// are new under the umask. Nothing is left beside them.
TEST(PrivateFileTest, ReplacedFilesModesUnderEachUmask) {
  struct Case {
    NewFileMode mode;
    mode_t umask_value;
    mode_t old_mode;  // 0: no file before
    mode_t expected;
  };
  // Worked cases: kUmask with umask 022 and no old file gives 0666 & ~022 = 0644. An old 0640 file
  // under umask 077 keeps 0640. An old 04755 file keeps only its read and write bits, 0644,
  // dropping setuid and execute.
  const Case cases[] = {
      {NewFileMode::kOwnerOnly, 022, 0, 0600},    {NewFileMode::kOwnerOnly, 077, 0, 0600},
      {NewFileMode::kOwnerOnly, 022, 0644, 0600}, {NewFileMode::kUmask, 022, 0, 0644},
      {NewFileMode::kUmask, 077, 0, 0600},        {NewFileMode::kUmask, 077, 0640, 0640},
      {NewFileMode::kUmask, 022, 04755, 0644},
  };
  for (const Case& c : cases) {
    TempDirForTests dir;
    const std::string path = dir / "f";
    if (c.old_mode != 0) {
      TempDirForTests::WriteFile(path, "old text");
      chmod(path.c_str(), c.old_mode);
    }
    // The umask belongs to the whole process, so it is restored right after the call, before the
    // checks.
    const mode_t old_umask = umask(c.umask_value);
    ReplaceFile(path, "new", c.mode);
    umask(old_umask);
    EXPECT_EQ(ReadWholeFile(path), "new");
    EXPECT_EQ(ModeOf(path), c.expected) << std::oct << c.umask_value << " " << c.old_mode;
    // Exactly one entry shows that the temporary file beside the target was renamed away rather
    // than left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  }
}

// Without Commit nothing takes the target's place and the new file is gone;
// a name swapped for a link while it is written is refused, naming the
// target, and the link's target keeps its text.
TEST(PrivateFileTest, ReplacementLeftOrSwappedWritesNothingThrough) {
  TempDirForTests dir;
  const std::string path = dir / "f";
  TempDirForTests::WriteFile(path, "old");
  { FileReplacement dropped(path, NewFileMode::kOwnerOnly); }
  EXPECT_EQ(ReadWholeFile(path), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  const std::string elsewhere = dir / "elsewhere";
  TempDirForTests::WriteFile(elsewhere, "keep");
  FileReplacement file(path, NewFileMode::kOwnerOnly);
  std::string made;
  // The temporary is found by its name: the target's path followed by a dot and a random part.
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.path().string().starts_with(path + ".")) made = e.path().string();
  ASSERT_FALSE(made.empty());
  std::filesystem::create_symlink(elsewhere, dir / "link");
  // This puts a link where the temporary was, as another process could by name after it was
  // opened. Write still goes to the open descriptor, so Commit must notice the swap.
  std::filesystem::rename(dir / "link", made);
  file.Write("new");
  try {
    file.Commit();
    ADD_FAILURE() << "committed through a swapped name";
  } catch (const EPrivateFileError& e) {
    EXPECT_THAT(e.what(), HasSubstr(path));
  }
  EXPECT_EQ(ReadWholeFile(path), "old");
  EXPECT_EQ(ReadWholeFile(elsewhere), "keep");
}

TEST(PrivateFileTest, EmptyFileIsMadeOnlyWhereNothingIs) {
  TempDirForTests dir;
  // A file made under umask 022 would be 0644, so 0600 shows the mode was set exactly.
  const mode_t old_umask = umask(022);
  CreateEmptyFileIfMissing(dir / "db");
  umask(old_umask);
  EXPECT_EQ(ModeOf(dir / "db"), 0600u);
  EXPECT_EQ(TempDirForTests::ReadFile(dir / "db"), "");

  TempDirForTests::WriteFile(dir / "kept", "data");
  CreateEmptyFileIfMissing(dir / "kept");
  EXPECT_EQ(TempDirForTests::ReadFile(dir / "kept"), "data");
  std::filesystem::create_symlink(dir / "elsewhere", dir / "link");
  // The link's target does not exist; creating through the link would make elsewhere, which the
  // next check rules out.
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
      std::string name;
      for (char c : std::string(info.param.what))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

}  // namespace
}  // namespace orva::platform
