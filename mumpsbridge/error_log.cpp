/*
 * Builds the bridge's folders from the environment, names and formats the dated error log, and
 * opens or replaces bridge files as owner-only private files. AppendErrorLog ties these together:
 * it takes the file name and the line from one date, makes a single append, then closes the file.
 * Its failures are raised as EErrorLogFailure, which GuardRuntime passes on rather than logging.
 */
#include "mumpsbridge/error_log.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "mumpsbridge/runtime_error.h"
#include "platform/os/folders.h"
#include "platform/os/private_file.h"
#include "platform/text/ansi.h"

namespace orva::mumpsbridge {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  // An unset variable reads as empty, so an unset COMPUTERNAME gives "///Tessavo/".
  return v != nullptr ? v : "";
}

std::string WithSlash(std::string s) {
  // An empty string also gains the slash, becoming "/".
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

// Path separators, characters reserved in Windows file names and control characters are dropped:
// "14/12/2026" loses its slashes, while "14.12.2026" keeps its dots.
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
  // A value's line breaks never start a line that reads as an entry of its own.
  return DateToStr(date, fs) + ". " + platform::EscapeControlChars(description) + ". Error Code" +
         platform::EscapeControlChars(number) +
         ". Description : " + platform::EscapeControlChars(text) + "\r\n";
}

FILE* OpenBridgeLog(const std::string& path) {
  return platform::TryOpenPrivateStream(path, platform::PrivateOpen::kAppend);
}

void WriteBridgeFile(const std::string& path,
                     const std::function<void(platform::FileReplacement&)>& write) {
  // A failure to create or commit the file lands in the outer catch as ERuntimeError kFileAccess;
  // other exceptions from write pass through unchanged after the commit.
  try {
    platform::FileReplacement file(path, platform::NewFileMode::kOwnerOnly);
    try {
      write(file);
    } catch (...) {
      file.Commit();
      throw;
    }
    file.Commit();
  } catch (const platform::EPrivateFileError& e) {
    throw ERuntimeError(kFileAccess, e.what());
  }
}

void AppendErrorLog(const std::string& description, const std::string& number,
                    const std::string& text) {
  // The date is read once, so the file name and the line's date always agree, even across
  // midnight.
  const TDateTime today = Date();
  const std::string path = ErrorLogFileName(ProductFolder(), today);
  const std::string line = ErrorLogLine(today, description, number, text);
  FILE* f = OpenBridgeLog(path);
  // errno is read straight after the failed open; ENOENT, as for a missing folder, maps to
  // kPathNotFound.
  if (f == nullptr)
    throw EErrorLogFailure(errno == ENOENT ? kPathNotFound : kFileAccess,
                           "Cannot open the error log " + path + ": " + std::strerror(errno));
  const bool written = std::fwrite(line.data(), 1, line.size(), f) == line.size();
  // fclose runs even after a short write, so the stream is always released; a failing close can
  // also reveal a buffered write that did not reach the file.
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed)
    throw EErrorLogFailure(kFileAccess, "Cannot write the error log " + path);
}

}  // namespace orva::mumpsbridge
