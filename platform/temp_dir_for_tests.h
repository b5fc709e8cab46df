// A fresh folder for one test, removed with everything in it afterwards; can
// also point the Windows directory ($ORVA_WINDIR) and $TMPDIR into it.
#ifndef ORVA_PLATFORM_TEMP_DIR_FOR_TESTS_H_
#define ORVA_PLATFORM_TEMP_DIR_FOR_TESTS_H_

#include <cstdlib>
#include <filesystem>
#include <fstream>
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

}  // namespace orva::platform::testing

#endif  // ORVA_PLATFORM_TEMP_DIR_FOR_TESTS_H_
