// A fresh folder for one test, removed with everything in it afterwards; can
// also point the Windows directory ($ORVA_WINDIR) and $TMPDIR into it.
#ifndef ORVA_PLATFORM_OS_TEMP_DIR_FOR_TESTS_H_
#define ORVA_PLATFORM_OS_TEMP_DIR_FOR_TESTS_H_

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>

namespace orva::platform::testing {

class TempDirForTests {
 public:
  TempDirForTests() : TempDirForTests(BaseTemp()) {}
  // The folder inside parent instead of the temporary folder.
  explicit TempDirForTests(const std::string& parent) {
    std::string tmpl = parent + "/orva-test-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDirForTests() {
    if (redirected_) {
      unsetenv("ORVA_WINDIR");
      setenv("TMPDIR", BaseTemp().c_str(), 1);
    }
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDirForTests(const TempDirForTests&) = delete;
  TempDirForTests& operator=(const TempDirForTests&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Sets $ORVA_WINDIR to <dir>/windows and $TMPDIR to <dir>/tmp (both created).
  void UseAsPlatformFolders() {
    std::filesystem::create_directories(path_ + "/windows");
    std::filesystem::create_directories(path_ + "/tmp");
    setenv("ORVA_WINDIR", (path_ + "/windows").c_str(), 1);
    setenv("TMPDIR", (path_ + "/tmp").c_str(), 1);
    redirected_ = true;
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }

 private:
  // The temporary folder the process started with.
  static const std::string& BaseTemp() {
    static const std::string base = std::filesystem::temp_directory_path().string();
    return base;
  }

  std::string path_;
  bool redirected_ = false;
};

#ifdef ORVA_BIN_DIR
// Whether path lies in /tmp or /var/tmp, which the unit's private /tmp hides.
inline bool UnderTmpForTests(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::weakly_canonical(path, ec);
  const std::string text = (ec ? path : real).string() + "/";
  return text.rfind("/tmp/", 0) == 0 || text.rfind("/var/tmp/", 0) == 0;
}

// A folder for the tests of an installed unit, outside /tmp and /var/tmp:
// the build folder, or for a build that lies there a folder of that build
// under /var/lib/orva-tests (as root) or ~/.cache/orva-tests. Every folder
// on the way may be entered by a service user.
inline std::string OutsideTmpForTests() {
  const std::filesystem::path build = std::filesystem::path(ORVA_BIN_DIR).parent_path();
  if (!UnderTmpForTests(build)) return build.string();
  const char* home = getenv("HOME");
  const std::filesystem::path base = geteuid() == 0 || home == nullptr
                                         ? std::filesystem::path("/var/lib/orva-tests")
                                         : std::filesystem::path(home) / ".cache/orva-tests";
  const std::filesystem::path folder =
      base / std::to_string(std::hash<std::string>{}(build.string()));
  std::filesystem::create_directories(folder);
  chmod(base.c_str(), 0755);
  chmod(folder.c_str(), 0755);
  return folder.string();
}

// The build's programs where the unit can run them: its bin folder, or for a
// build under /tmp or /var/tmp, the same programs, libraries and settings
// linked (or copied) once per test process into a folder of that process
// outside them, removed as it ends (tests run as processes at once); the
// programs find those beside their own folder.
inline std::string ProgramsOutsideTmpForTests() {
  const std::filesystem::path build = std::filesystem::path(ORVA_BIN_DIR).parent_path();
  if (!UnderTmpForTests(build)) return ORVA_BIN_DIR;
  struct Programs {
    std::filesystem::path root;
    explicit Programs(const std::filesystem::path& build)
        : root(std::filesystem::path(OutsideTmpForTests()) /
               ("programs-" + std::to_string(getpid()))) {
      std::filesystem::remove_all(root);
      std::filesystem::create_directories(root);
      for (const char* sub : {"bin", "lib", "share"}) {
        if (!std::filesystem::exists(build / sub)) continue;
        std::error_code ec;
        std::filesystem::copy(build / sub, root / sub,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::create_hard_links,
                              ec);
        if (ec) {  // another file system
          std::filesystem::remove_all(root / sub);
          std::filesystem::copy(build / sub, root / sub, std::filesystem::copy_options::recursive);
        }
      }
      chmod(root.c_str(), 0755);
    }
    ~Programs() {
      std::error_code ec;
      std::filesystem::remove_all(root, ec);
    }
  };
  static const Programs programs(build);
  return (programs.root / "bin").string();
}
#endif  // ORVA_BIN_DIR

}  // namespace orva::platform::testing

#endif  // ORVA_PLATFORM_OS_TEMP_DIR_FOR_TESTS_H_
