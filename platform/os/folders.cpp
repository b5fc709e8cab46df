/*
 * Implements the folder lookups and path-string helpers declared in folders.h, plus stat-based
 * checks and folder creation, deletion and renaming. Environment variables choose the settings and
 * temp folders, with fixed fallbacks, and the product-folder functions build on them. The
 * path-string helpers work only from the last "/" and the last "." after it, without touching the
 * disk. ForceDirectories recurses through ExtractFileDir, and RenameFile refuses to overwrite.
 */
#include "platform/os/folders.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace orva::platform {
namespace {

// An empty variable counts as unset, so ORVA_WINDIR="" falls back just as a missing one does.
std::string EnvOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return (v != nullptr && *v != '\0') ? std::string(v) : std::string(fallback);
}

size_t LastDelimiter(std::string_view path) {
  return path.rfind('/');
}

// Position of the extension's dot in path, npos when the file name has none.
size_t ExtDot(std::string_view path) {
  const size_t dot = path.rfind('.');
  const size_t slash = LastDelimiter(path);
  if (dot == std::string_view::npos) return dot;
  // A dot before the last slash belongs to a folder name: in "/a.b/app" the dot at 2 precedes the
  // slash at 4, so there is no extension.
  if (slash != std::string_view::npos && dot < slash) return std::string_view::npos;
  return dot;
}

}  // namespace

std::string WindowsDirectory() {
  // Trailing slashes are stripped, but a lone "/" is kept.
  std::string dir = EnvOr("ORVA_WINDIR", "/etc/orva");
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string TempDirectory() {
  return IncludeTrailingPathDelimiter(EnvOr("TMPDIR", "/tmp"));
}

std::string ProductFolderIn(std::string_view program_files) {
  // Without $ProgramFiles the folder would sit at the root of the file
  // system, where the bridge's users cannot write: the settings folder holds it.
  return IncludeTrailingPathDelimiter(program_files.empty() ? WindowsDirectory()
                                                            : std::string(program_files)) +
         "VarnelSoft/Tessavo/";
}

// With ProgramFiles unset or empty, EnvOr gives "" and ProductFolderIn falls back to
// WindowsDirectory.
std::string ProductFolder() {
  return ProductFolderIn(EnvOr("ProgramFiles", ""));
}

std::string ProductPathIn(std::string_view program_files, std::string_view name,
                          std::string_view also) {
  // Trimming the trailing "/" first makes "pf" and "pf/" give the same path.
  const std::string base = ExcludeTrailingPathDelimiter(program_files);
  const std::string current = base + "/VarnelSoft/Tessavo/";
  const std::string earlier = base + "/Varnelsoft/Tessavo/";
  // lstat does not follow links, so a dangling symbolic link still counts as present.
  const auto holds = [&](const std::string& folder) {
    struct stat st;
    return lstat((folder + std::string(name)).c_str(), &st) == 0 ||
           (!also.empty() && lstat((folder + std::string(also)).c_str(), &st) == 0);
  };
  // The earlier spelling is chosen only when the current folder holds neither name nor also and
  // the earlier one holds one of them. When neither folder holds anything, the current path is
  // returned.
  return (!holds(current) && holds(earlier) ? earlier : current) + std::string(name);
}

std::string ApplicationExeName() {
  std::vector<char> buf(4096);
  // readlink writes no terminator, so the string is built from the count n. A failure or an empty
  // result gives "".
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return "";
  return std::string(buf.data(), static_cast<size_t>(n));
}

bool IsBareFileName(std::string_view name) {
  if (name.empty() || name == ".") return false;
  // Any "..", even inside a name such as "x..y", is refused.
  if (name.find("..") != std::string_view::npos) return false;
  for (char c : name) {
    // The cast keeps bytes of 0x80 and above, which are negative as signed char, from counting as
    // control characters.
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

std::string ExtractFilePath(std::string_view path) {
  const size_t p = LastDelimiter(path);
  return p == std::string_view::npos ? std::string() : std::string(path.substr(0, p + 1));
}

std::string ExtractFileDir(std::string_view path) {
  const size_t p = LastDelimiter(path);
  if (p == std::string_view::npos) return "";
  // For "/app.txt" the slash is at 0, so the folder is the root "/" rather than "".
  if (p == 0) return "/";
  return std::string(path.substr(0, p));
}

std::string ExtractFileName(std::string_view path) {
  const size_t p = LastDelimiter(path);
  return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::string ExtractFileExt(std::string_view path) {
  const size_t dot = ExtDot(path);
  return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot));
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  const size_t dot = ExtDot(path);
  // With no extension the whole path is kept and ext is appended: "dir/" gives "dir/.log".
  std::string out(dot == std::string_view::npos ? path : path.substr(0, dot));
  out += ext;
  return out;
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
  std::string out(path);
  if (out.empty() || out.back() != '/') out += '/';
  return out;
}

std::string ExcludeTrailingPathDelimiter(std::string_view path) {
  std::string out(path);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

bool FileExists(const std::string& path) {
  struct stat st;
  // stat follows links, so a link to a file counts as a file.
  return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t FileSizeOf(const std::string& path) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool ForceDirectories(const std::string& path) {
  if (path.empty()) return false;
  const std::string dir = ExcludeTrailingPathDelimiter(path);
  if (DirectoryExists(dir)) return true;
  const std::string parent = ExtractFileDir(dir);
  // Parents are made first. The recursion stops at "" for a relative path, or at "/", where
  // ExtractFileDir returns its own input.
  if (!parent.empty() && parent != dir && !ForceDirectories(parent)) return false;
  // EEXIST still succeeds when a folder now stands there, for example one made by another process
  // since the check. EEXIST from a file gives false.
  return mkdir(dir.c_str(), 0777) == 0 || (errno == EEXIST && DirectoryExists(dir));
}

bool DeleteFile(const std::string& path) {
  // Folders are refused before unlink, and unlink removes a symbolic link itself rather than its
  // target.
  return !DirectoryExists(path) && unlink(path.c_str()) == 0;
}

bool RenameFile(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Only these errors mean the flag or call is unsupported. Any other failure, EEXIST included, is
  // final.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the no-replace flag: a hard link refuses an existing target.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  // If this unlink fails, both names still point at the file and false is returned.
  return unlink(from.c_str()) == 0;
}

}  // namespace orva::platform
