#include "mumpsbridge/error_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "mumpsbridge/runtime_error.h"
#include "platform/folders.h"

namespace orva::mumpsbridge {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

std::string WithSlash(std::string s) {
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

bool FitsInFileName(char c) {
  return std::string_view("/\\:*?\"<>|").find(c) == std::string_view::npos &&
         static_cast<unsigned char>(c) >= 0x20;
}

}  // namespace

std::string ProductFolder() {
  return platform::ProductFolder();
}

std::string ClientPath() {
  return "//" + WithSlash(Env("COMPUTERNAME")) + "Tessavo/";
}

std::string ErrorLogFileName(const std::string& folder, TDateTime date, const FormatSettings& fs) {
  std::string stamp;
  for (char c : DateToStr(date, fs))
    if (FitsInFileName(c)) stamp += c;
  return folder + "bespokeerror" + stamp + ".log";
}

std::string ErrorLogLine(TDateTime date, const std::string& description, const std::string& number,
                         const std::string& text, const FormatSettings& fs) {
  return DateToStr(date, fs) + ". " + description + ". Error Code" + number +
         ". Description : " + text + "\r\n";
}

FILE* OpenBridgeFile(const std::string& path, bool append) {
  const int fd =
      open(path.c_str(),
           O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (append ? O_APPEND : O_TRUNC), 0600);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, append ? "ab" : "wb");
  if (f == nullptr) {
    const int err = errno;
    close(fd);
    errno = err;
  }
  return f;
}

void AppendErrorLog(const std::string& description, const std::string& number,
                    const std::string& text) {
  const TDateTime today = Date();
  const std::string path = ErrorLogFileName(ProductFolder(), today);
  const std::string line = ErrorLogLine(today, description, number, text);
  FILE* f = OpenBridgeFile(path, true);
  if (f == nullptr)
    throw EErrorLogFailure(errno == ENOENT ? kPathNotFound : kFileAccess,
                           "Cannot open the error log " + path + ": " + std::strerror(errno));
  const bool written = std::fwrite(line.data(), 1, line.size(), f) == line.size();
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed)
    throw EErrorLogFailure(kFileAccess, "Cannot write the error log " + path);
}

}  // namespace orva::mumpsbridge
