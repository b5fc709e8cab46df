/*
 * Handles files only when the path names a regular file: opens use O_NOFOLLOW and O_NONBLOCK, then
 * fstat the descriptor and refuse anything else before truncating, changing the mode or blocking.
 * TryOpenPrivateFile returns -1 with errno set. The other openers build on it, and the throwing
 * ones turn errno into EPrivateFileError through RaiseOpenError. ReplaceFile instead writes a
 * temporary file beside the target and renames it over the path.
 */
#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace orva::platform {

namespace {

[[noreturn]] void Raise(const std::string& path, const std::string& reason) {
  throw EPrivateFileError("Cannot open " + path + ": " + reason);
}

[[noreturn]] void RaiseOpenError(const std::string& path, int err) {
  // O_NOFOLLOW makes open fail with ELOOP on a link at the path, so that errno is reported as a
  // link.
  if (err == ELOOP) Raise(path, "it is a symbolic link");
  if (err == ENXIO) Raise(path, "it is not a regular file");  // also a FIFO without a reader
  Raise(path, std::strerror(err));
}

}  // namespace

int TryOpenPrivateFile(const std::string& path, PrivateOpen how, mode_t mode) {
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  if (how == PrivateOpen::kAppend) flags |= O_APPEND;
  if (how == PrivateOpen::kCreateNew) flags |= O_EXCL;
  // O_NONBLOCK keeps a FIFO planted at the path from holding up the open; it
  // is cleared once the file is known to be a regular one. O_TRUNC waits for
  // that check too, so nothing but a regular file is ever emptied.
  const int fd = open(path.c_str(), flags, mode);
  if (fd < 0) return -1;
  struct stat st {};
  // Catches a FIFO or device that opened without blocking; errno is set after close so that close
  // cannot overwrite it.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = ENXIO;
    return -1;
  }
  // F_SETFL replaces the status flags: this drops O_NONBLOCK and keeps O_APPEND only for kAppend.
  fcntl(fd, F_SETFL, how == PrivateOpen::kAppend ? O_APPEND : 0);
  // kCreateNew takes this path too: truncating its new file costs nothing, and the fchmod below
  // restores any bits the umask took from mode.
  if (how != PrivateOpen::kAppend) {
    if (ftruncate(fd, 0) != 0) {
      const int err = errno;
      close(fd);
      errno = err;
      return -1;
    }
    // A file another user made keeps its mode: fchmod is not ours to do there.
    if ((st.st_mode & 07777) != mode && st.st_uid == geteuid()) fchmod(fd, mode);
  }
  return fd;
}

FILE* TryOpenPrivateStream(const std::string& path, PrivateOpen how, mode_t mode) {
  const int fd = TryOpenPrivateFile(path, how, mode);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, how == PrivateOpen::kAppend ? "ab" : "wb");
  if (f == nullptr) {
    const int err = errno;
    close(fd);
    errno = err;
  }
  return f;
}

int OpenPrivateFile(const std::string& path, PrivateOpen how, mode_t mode) {
  if (path.empty()) throw EPrivateFileError("Cannot open a file without a name");
  const int fd = TryOpenPrivateFile(path, how, mode);
  if (fd < 0) RaiseOpenError(path, errno);
  return fd;
}

int OpenToRead(const std::string& path) {
  if (path.empty()) throw EPrivateFileError("Cannot open a file without a name");
  // A FIFO or a folder opens here for reading without blocking; the fstat check below refuses both
  // as not regular.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) RaiseOpenError(path, errno);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    RaiseOpenError(path, ENXIO);
  }
  fcntl(fd, F_SETFL, 0);
  return fd;
}

std::string ReadWholeFile(const std::string& path) {
  const int fd = OpenToRead(path);
  std::string text;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The reason is taken before close can change errno.
      const std::string reason = std::strerror(errno);
      close(fd);
      throw EPrivateFileError("Cannot read " + path + ": " + reason);
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

void RefuseLinkAt(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) RaiseOpenError(path, ELOOP);
}

void ReplaceFile(const std::string& path, std::string_view text, mode_t mode) {
  if (path.empty()) throw EPrivateFileError("Cannot open a file without a name");
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    RaiseOpenError(path, S_ISLNK(st.st_mode) ? ELOOP : ENXIO);
  // The temporary file sits in the target's folder so rename stays on one file system; fchmod then
  // sets mode exactly, whatever the umask.
  std::string tmp = path + ".XXXXXX";
  const int fd = mkstemp(tmp.data());
  if (fd < 0) RaiseOpenError(path, errno);
  try {
    if (fchmod(fd, mode) != 0) RaiseOpenError(path, errno);
    WriteAllToFile(fd, text, path);
  } catch (...) {
    close(fd);
    unlink(tmp.c_str());
    throw;
  }
  // rename replaces whatever is at the path now, a link planted since the
  // check included, and never writes through it.
  if (close(fd) != 0 || rename(tmp.c_str(), path.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    unlink(tmp.c_str());
    throw EPrivateFileError("Cannot write " + path + ": " + reason);
  }
}

// Failures are ignored: O_EXCL leaves an existing file or link, even a dangling one, untouched.
void CreateEmptyFileIfMissing(const std::string& path, mode_t mode) noexcept {
  const int fd = path.empty() ? -1 : TryOpenPrivateFile(path, PrivateOpen::kCreateNew, mode);
  if (fd >= 0) close(fd);
}

bool DeleteOwnFile(const std::string& path) {
  struct stat st {};
  if (path.empty() || lstat(path.c_str(), &st) != 0) return false;
  // A link is judged by itself, not by its target, so it is never unlinked here.
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) return false;
  return unlink(path.c_str()) == 0;
}

void WriteAllToFile(int fd, std::string_view text, const std::string& path) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as a failure so the loop cannot spin.
    if (n <= 0) {
      throw EPrivateFileError("Cannot write " + path + ": " +
                              (n < 0 ? std::strerror(errno) : "nothing was written"));
    }
    done += static_cast<size_t>(n);
  }
}

void WritePrivateFile(const std::string& path, std::string_view text, PrivateOpen how,
                      mode_t mode) {
  const int fd = OpenPrivateFile(path, how, mode);
  try {
    WriteAllToFile(fd, text, path);
  } catch (...) {
    close(fd);
    throw;
  }
  // close can report a write error, so its failure is raised too.
  if (close(fd) != 0) throw EPrivateFileError("Cannot write " + path + ": " + std::strerror(errno));
}

}  // namespace orva::platform
