// Files that may hold what others must not read (logs with statements,
// settings with passwords): opened without following a link at their path,
// created readable by their owner only, and used only when they are regular
// files, so a link or a FIFO planted at the path is never written through.
#ifndef ORVA_PLATFORM_PRIVATE_FILE_H_
#define ORVA_PLATFORM_PRIVATE_FILE_H_

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/exception.h"

namespace orva::platform {

// A private file that cannot be opened or written; the message names the
// file and the reason.
class EPrivateFileError : public Exception {
 public:
  using Exception::Exception;
  std::string ClassName() const override { return "EPrivateFileError"; }
};

enum class PrivateOpen {
  kAppend,     // write at the end, creating the file when missing
  kTruncate,   // empty it, creating it when missing
  kCreateNew,  // create it; an existing file (or link) at the path is an error
};

inline constexpr mode_t kOwnerOnly = 0600;
inline constexpr mode_t kOwnerAndGroupRead = 0640;

// The descriptor of path opened for writing (the caller closes it). mode
// applies when the file is created (the umask still applies). Missing parent
// folders are not made. Raises EPrivateFileError naming the path and why:
// a symbolic link, not a regular file, or the system's reason (for
// kCreateNew, also that something exists at the path).
int OpenPrivateFile(const std::string& path, PrivateOpen how, mode_t mode = kOwnerOnly);

// Writes all of text to fd; raises EPrivateFileError naming path on failure.
void WriteAllToFile(int fd, std::string_view text, const std::string& path);

// Opens path as OpenPrivateFile does, writes text and closes it. Raises as
// OpenPrivateFile and WriteAllToFile do.
void WritePrivateFile(const std::string& path, std::string_view text, PrivateOpen how,
                      mode_t mode = kOwnerOnly);

}  // namespace orva::platform

#endif  // ORVA_PLATFORM_PRIVATE_FILE_H_
