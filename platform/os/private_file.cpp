#include "platform/os/private_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace orva::platform {

namespace {

[[noreturn]] void Raise(const std::string& path, const std::string& reason) {
  throw EPrivateFileError("Cannot open " + path + ": " + reason, reason);
}

[[noreturn]] void RaiseOpenError(const std::string& path, int err) {
  if (err == ELOOP) Raise(path, "it is a symbolic link");
  if (err == ENXIO) Raise(path, "it is not a regular file");  // also a FIFO without a reader
  Raise(path, std::strerror(err));
}

[[noreturn]] void RaiseWriteError(const std::string& path, const std::string& reason) {
  throw EPrivateFileError("Cannot write " + path + ": " + reason, reason);
}

}  // namespace

int TryOpenPrivateFile(const std::string& path, PrivateOpen how, mode_t mode) {
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  flags |= how == PrivateOpen::kAppend ? O_APPEND : O_EXCL;
  // O_NONBLOCK keeps a FIFO planted at the path from holding up the open; it
  // is cleared once the file is known to be a regular one.
  const int fd = open(path.c_str(), flags, mode);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = ENXIO;
    return -1;
  }
  fcntl(fd, F_SETFL, how == PrivateOpen::kAppend ? O_APPEND : 0);
  // The file is new: it gets exactly mode, whatever the umask.
  if (how == PrivateOpen::kCreateNew && (st.st_mode & 07777) != mode) fchmod(fd, mode);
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

namespace {

// The regular file at path, or nothing there; anything else raises naming
// path. True when a file is there, its stat in st.
bool RegularOrMissing(const std::string& path, struct stat& st) {
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return false;
    RaiseOpenError(path, errno);
  }
  if (!S_ISREG(st.st_mode)) RaiseOpenError(path, S_ISLNK(st.st_mode) ? ELOOP : ENXIO);
  return true;
}

// A name beside path that no one can guess: path, a dot and 16 letters or
// digits from the kernel's random source.
std::string RandomNameBeside(const std::string& path) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseOpenError(path, errno);
    got += static_cast<size_t>(n);
  }
  std::string name = path + ".";
  for (unsigned char b : bytes) name += kLetters[b % (sizeof kLetters - 1)];
  return name;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

FileReplacement::FileReplacement(std::string target, NewFileMode mode)
    : target_(std::move(target)) {
  if (target_.empty()) throw EPrivateFileError("Cannot open a file without a name");
  struct stat old {};
  const bool replaces = RegularOrMissing(target_, old);
  for (int attempt = 0; fd_ < 0; ++attempt) {
    temporary_ = RandomNameBeside(target_);
    fd_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
               mode == NewFileMode::kOwnerOnly ? kOwnerOnly : 0666);
    if (fd_ < 0 && (errno != EEXIST || attempt == 8)) RaiseOpenError(target_, errno);
  }
  // A new file under kUmask keeps what the open gave it: 666 less the umask.
  const bool kept = mode == NewFileMode::kUmask && replaces;
  const mode_t exact = kept ? (old.st_mode & 0666) : kOwnerOnly;
  if ((mode == NewFileMode::kOwnerOnly || kept) && fchmod(fd_, exact) != 0) {
    const int err = errno;
    close(fd_);
    unlink(temporary_.c_str());
    RaiseOpenError(target_, err);
  }
}

FileReplacement::~FileReplacement() {
  if (fd_ < 0) return;
  // Only the file made here goes; whatever took its name is left alone.
  struct stat mine {};
  struct stat there {};
  if (fstat(fd_, &mine) == 0 && lstat(temporary_.c_str(), &there) == 0 && SameFile(mine, there))
    unlink(temporary_.c_str());
  close(fd_);
}

void FileReplacement::Write(std::string_view text) {
  WriteAllToFile(fd_, text, target_);
}

void FileReplacement::GiveTo(uid_t uid, gid_t gid) {
  if (fchown(fd_, uid, gid) != 0) RaiseWriteError(target_, std::strerror(errno));
}

void FileReplacement::Commit() {
  struct stat mine {};
  struct stat there {};
  if (fdatasync(fd_) != 0 || fstat(fd_, &mine) != 0) RaiseWriteError(target_, std::strerror(errno));
  RegularOrMissing(target_, there);
  if (lstat(temporary_.c_str(), &there) != 0 || !SameFile(mine, there))
    RaiseWriteError(target_, "its new file " + temporary_ + " was replaced while it was written");
  // rename replaces whatever is at the target now, a link planted since the
  // check included, and never writes through it.
  if (rename(temporary_.c_str(), target_.c_str()) != 0)
    RaiseWriteError(target_, std::strerror(errno));
  const int fd = fd_;
  fd_ = -1;
  const bool closed = close(fd) == 0;
  if (!closed) RaiseWriteError(target_, std::strerror(errno));
  if (lstat(target_.c_str(), &there) != 0 || !SameFile(mine, there)) {
    // The new file's name was swapped between the check and the rename: what
    // the rename put in place is not ours, and goes again.
    if (lstat(target_.c_str(), &there) == 0 && !SameFile(mine, there)) unlink(target_.c_str());
    RaiseWriteError(target_, "its new file " + temporary_ + " was replaced while it was written");
  }
}

void ReplaceFile(const std::string& path, std::string_view text, NewFileMode mode) {
  FileReplacement file(path, mode);
  file.Write(text);
  file.Commit();
}

namespace {

bool Trusted(uid_t owner) {
  return owner == 0 || owner == geteuid();
}

// Raises naming path unless the link at path is the operator's: the link
// and the folder it lies in are root's or this user's, and no one else may
// write into the folder (and so swap the link).
void RefuseUntrustedLink(const std::string& path, const struct stat& link) {
  const size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  struct stat dir {};
  if (stat(folder.c_str(), &dir) != 0) Raise(path, std::strerror(errno));
  if (!Trusted(link.st_uid))
    Raise(path, "it is a symbolic link of another user (uid " + std::to_string(link.st_uid) + ")");
  if (!Trusted(dir.st_uid) || (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    Raise(path, "it is a symbolic link in a folder that others may write");
}

}  // namespace

InPlaceFile::InPlaceFile(std::string path, Missing missing) : path_(std::move(path)) {
  if (path_.empty()) throw EPrivateFileError("Cannot open a file without a name");
  // O_NONBLOCK keeps a FIFO from holding up the open; O_NOCTTY a terminal
  // from becoming this process's.
  int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW;
  struct stat link {};
  const bool followed = lstat(path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  if (followed) {
    RefuseUntrustedLink(path_, link);
    flags &= ~O_NOFOLLOW;
  }
  const int create = missing == Missing::kCreate ? O_CREAT : 0;
  fd_ = open(path_.c_str(), flags | O_RDWR | create, kOwnerOnly);
  if (fd_ < 0 && (errno == EACCES || errno == EROFS)) {
    write_error_ = errno;
    fd_ = open(path_.c_str(), flags | O_RDONLY);
  }
  if (fd_ < 0) {
    if (errno == ENOENT && missing == Missing::kLeave) return;
    // A link met where none was (one swapped in since the look) is refused;
    // a followed one's errors are the system's own (a loop among them).
    if (followed && errno == ELOOP) Raise(path_, std::strerror(errno));
    RaiseOpenError(path_, errno);
  }
  struct stat st {};
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd_);
    fd_ = -1;
    RaiseOpenError(path_, ENXIO);
  }
  fcntl(fd_, F_SETFL, 0);
}

InPlaceFile::~InPlaceFile() {
  if (fd_ >= 0) close(fd_);
}

std::string InPlaceFile::Read() const {
  std::string text;
  if (fd_ < 0) return text;
  char buf[1 << 16];
  for (off_t at = 0;;) {
    const ssize_t n = pread(fd_, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string reason = std::strerror(errno);
      throw EPrivateFileError("Cannot read " + path_ + ": " + reason, reason);
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
    at += n;
  }
  return text;
}

void InPlaceFile::Rewrite(std::string_view text) {
  if (fd_ < 0 || write_error_ != 0)
    RaiseWriteError(path_, std::strerror(fd_ < 0 ? ENOENT : write_error_));
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = pwrite(fd_, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) RaiseWriteError(path_, n < 0 ? std::strerror(errno) : "nothing was written");
    done += static_cast<size_t>(n);
  }
  // The new text over the old, then the rest cut off.
  if (ftruncate(fd_, static_cast<off_t>(text.size())) != 0)
    RaiseWriteError(path_, std::strerror(errno));
}

void RewriteInPlace(const std::string& path, std::string_view text) {
  InPlaceFile(path, InPlaceFile::Missing::kCreate).Rewrite(text);
}

void GiveFile(const std::string& path, uid_t uid, gid_t gid, mode_t mode) {
  if (path.empty()) throw EPrivateFileError("Cannot open a file without a name");
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) RaiseOpenError(path, errno);
  const bool done = fchown(fd, uid, gid) == 0 && (mode == 0 || fchmod(fd, mode) == 0);
  const int err = errno;
  close(fd);
  if (!done)
    throw EPrivateFileError("Cannot give " + path + " away: " + std::strerror(err),
                            std::strerror(err));
}

void CreateEmptyFileIfMissing(const std::string& path, mode_t mode) noexcept {
  const int fd = path.empty() ? -1 : TryOpenPrivateFile(path, PrivateOpen::kCreateNew, mode);
  if (fd >= 0) close(fd);
}

bool DeleteOwnFile(const std::string& path) {
  struct stat st {};
  if (path.empty() || lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) return false;
  return unlink(path.c_str()) == 0;
}

void WriteAllToFile(int fd, std::string_view text, const std::string& path) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      RaiseWriteError(path, n < 0 ? std::strerror(errno) : "nothing was written");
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
  if (close(fd) != 0) RaiseWriteError(path, std::strerror(errno));
}

}  // namespace orva::platform
