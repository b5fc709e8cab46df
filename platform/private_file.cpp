#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orva::platform {

namespace {

[[noreturn]] void Raise(const std::string& path, const std::string& reason) {
  throw EPrivateFileError("Cannot open " + path + ": " + reason);
}

}  // namespace

int OpenPrivateFile(const std::string& path, PrivateOpen how, mode_t mode) {
  if (path.empty()) throw EPrivateFileError("Cannot open a file without a name");
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  if (how == PrivateOpen::kAppend) flags |= O_APPEND;
  if (how == PrivateOpen::kCreateNew) flags |= O_EXCL;
  // O_NONBLOCK keeps a FIFO planted at the path from holding up the open; it
  // is cleared once the file is known to be a regular one. O_TRUNC waits for
  // that check too, so nothing but a regular file is ever emptied.
  const int fd = open(path.c_str(), flags, mode);
  if (fd < 0) {
    const int err = errno;
    if (err == ELOOP) Raise(path, "it is a symbolic link");
    if (err == ENXIO) Raise(path, "it is not a regular file");  // a FIFO without a reader
    Raise(path, std::strerror(err));
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    Raise(path, "it is not a regular file");
  }
  fcntl(fd, F_SETFL, how == PrivateOpen::kAppend ? O_APPEND : 0);
  if (how == PrivateOpen::kTruncate && ftruncate(fd, 0) != 0) {
    const std::string reason = std::strerror(errno);
    close(fd);
    Raise(path, reason);
  }
  return fd;
}

void WriteAllToFile(int fd, std::string_view text, const std::string& path) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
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
  if (close(fd) != 0) throw EPrivateFileError("Cannot write " + path + ": " + std::strerror(errno));
}

}  // namespace orva::platform
