// The one way the programs write files, read files others may plant things
// beside, and hand files over. Files are created or replaced through
// FileReplacement, appended to through OpenPrivateFile, given away through
// GiveFile; each opens without following a link at its path and uses only
// regular files, so a link or a FIFO planted at the path is never written
// through nor read. Files holding what others must not read (logs with
// statements, settings with passwords, patient data, query rows) are made
// readable by their owner only. The folders on the way may be links; only
// the last component is never followed (InPlaceFile alone follows a link
// there, one that the operator made).
#ifndef ORVA_PLATFORM_OS_PRIVATE_FILE_H_
#define ORVA_PLATFORM_OS_PRIVATE_FILE_H_

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "platform/vocabulary/exception.h"

namespace orva::platform {

// A private file that cannot be opened or written; the message names the
// file and the reason, which Reason() gives alone for callers with words of
// their own ("it is a symbolic link").
class EPrivateFileError : public Exception {
 public:
  explicit EPrivateFileError(const std::string& message) : Exception(message), reason_(message) {}
  EPrivateFileError(const std::string& message, std::string reason)
      : Exception(message), reason_(std::move(reason)) {}
  std::string ClassName() const override { return "EPrivateFileError"; }
  const std::string& Reason() const { return reason_; }

 private:
  std::string reason_;
};

enum class PrivateOpen {
  kAppend,     // write at the end, creating the file when missing
  kCreateNew,  // create it; an existing file (or link) at the path is an error
};

inline constexpr mode_t kOwnerOnly = 0600;
inline constexpr mode_t kOwnerAndGroupRead = 0640;

// The descriptor of path opened for writing (the caller closes it). For
// kAppend mode applies when the file is created (the umask still applies);
// a file created new gets exactly mode, whatever the umask. A file whose
// contents are replaced is written through FileReplacement instead.
// Missing parent folders are not made. Raises EPrivateFileError naming the
// path and why: a symbolic link, not a regular file, or the system's reason
// (for kCreateNew, also that something exists at the path).
int OpenPrivateFile(const std::string& path, PrivateOpen how, mode_t mode = kOwnerOnly);
// The same, but -1 with errno set instead of raising: ELOOP for a link,
// ENXIO for anything but a regular file.
int TryOpenPrivateFile(const std::string& path, PrivateOpen how, mode_t mode = kOwnerOnly);
// The same as a stdio stream for writing (the caller closes it).
FILE* TryOpenPrivateStream(const std::string& path, PrivateOpen how, mode_t mode = kOwnerOnly);

// The descriptor of the regular file at path opened for reading (the caller
// closes it). Raises EPrivateFileError as OpenPrivateFile does.
int OpenToRead(const std::string& path);
// The whole of the regular file at path. Raises as OpenToRead does, and
// EPrivateFileError naming path when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// Raises EPrivateFileError naming path when a symbolic link is there. For
// files opened by name through another layer (a settings file), checked
// first; what else is at the path is left to that layer to judge.
void RefuseLinkAt(const std::string& path);

// How a file written anew gets its permissions.
enum class NewFileMode {
  kOwnerOnly,  // exactly 600, whatever the umask: data or text from a client or a query
  kUmask,      // a replaced file's read and write bits, else 666 less the umask
};

// The one way a file is created or replaced: a new file beside the target,
// made with O_CREAT | O_EXCL | O_NOFOLLOW under a random name, written only
// through its descriptor, flushed and renamed over the target (Commit), so a
// reader never sees half a file and a link planted at either name is never
// written through. Without Commit the new file is removed. A link or anything
// but a regular file at the target is refused, before and after the write;
// so is a new file swapped for something else by name before the rename.
// Each failure raises EPrivateFileError naming the target.
class FileReplacement {
 public:
  FileReplacement(std::string target, NewFileMode mode);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  const std::string& Target() const { return target_; }
  void Write(std::string_view text);
  // Gives the new file to uid:gid before it takes the target's place.
  void GiveTo(uid_t uid, gid_t gid);
  void Commit();

 private:
  std::string target_;
  std::string temporary_;
  int fd_ = -1;
};

// Replaces path with text through a FileReplacement.
void ReplaceFile(const std::string& path, std::string_view text,
                 NewFileMode mode = NewFileMode::kOwnerOnly);

// A file read and rewritten in place through the one descriptor it was
// opened and checked on, keeping its inode, owner and mode: for a file
// writable where its folder is not, or that the operator linked elsewhere.
// A link at path is followed only where the operator made it: the link and
// its folder belong to root or this process's user, and the folder is
// writable by no one else. Anything but a regular file is refused at once (a
// FIFO without waiting for a writer). A reader during Rewrite may meet half
// the text. Each failure raises EPrivateFileError naming path, its Reason()
// the why alone.
class InPlaceFile {
 public:
  enum class Missing { kLeave, kCreate };  // kCreate: a missing file is made mode 600
  InPlaceFile(std::string path, Missing missing);
  ~InPlaceFile();
  InPlaceFile(const InPlaceFile&) = delete;
  InPlaceFile& operator=(const InPlaceFile&) = delete;

  // False when nothing was at path and it was left so.
  bool Exists() const { return fd_ >= 0; }
  // The whole file, read from its start ("" when it does not exist).
  std::string Read() const;
  // Writes text over the file from its start and cuts off the rest; raises
  // when the file could be opened for reading only.
  void Rewrite(std::string_view text);

 private:
  std::string path_;
  int fd_ = -1;
  int write_error_ = 0;  // why it could not be opened for writing
};

// Rewrites the file at path with text through an InPlaceFile, a missing one
// made mode 600.
void RewriteInPlace(const std::string& path, std::string_view text);

// Gives the file or folder at path to uid:gid and, unless mode is 0, sets
// its mode, on a descriptor opened without following a link: a link at path
// is refused (EPrivateFileError naming path and why).
void GiveFile(const std::string& path, uid_t uid, gid_t gid, mode_t mode = 0);

// Makes an empty file at path, mode exactly mode, when nothing is there: a
// database file a driver would otherwise create under the umask. Nothing
// happens when something exists at the path or the file cannot be made
// (the driver then says why it cannot open it).
void CreateEmptyFileIfMissing(const std::string& path, mode_t mode = kOwnerOnly) noexcept;

// Removes path when it is a regular file of this process's user, never a
// link nor anything else put there; false when nothing was removed.
bool DeleteOwnFile(const std::string& path);

// Writes all of text to fd; raises EPrivateFileError naming path on failure.
void WriteAllToFile(int fd, std::string_view text, const std::string& path);

// Opens path as OpenPrivateFile does, writes text and closes it. Raises as
// OpenPrivateFile and WriteAllToFile do.
void WritePrivateFile(const std::string& path, std::string_view text, PrivateOpen how,
                      mode_t mode = kOwnerOnly);

}  // namespace orva::platform

#endif  // ORVA_PLATFORM_OS_PRIVATE_FILE_H_
