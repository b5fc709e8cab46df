// What the scripted stand-ins share: their call journal and the splitting of
// their script texts.
#ifndef ORVA_STANDINS_SCRIPT_FOR_TESTS_H_
#define ORVA_STANDINS_SCRIPT_FOR_TESTS_H_

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace orva::standins::testing {

// Appends "<pid> <line>" to the file $ORVA_TEST_JOURNAL when it is set.
inline void Journal(const std::string& line) {
  const char* path = std::getenv("ORVA_TEST_JOURNAL");
  if (path == nullptr || *path == '\0') return;
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string text = std::to_string(getpid()) + " " + line + "\n";
  if (write(fd, text.data(), text.size()) < 0) {
  }
  close(fd);
}

// The parts of s between the separators (one part for a text without one).
inline std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t i = 0;
  for (;;) {
    const size_t j = s.find(sep, i);
    out.push_back(s.substr(i, j == std::string::npos ? std::string::npos : j - i));
    if (j == std::string::npos) return out;
    i = j + 1;
  }
}

}  // namespace orva::standins::testing

#endif  // ORVA_STANDINS_SCRIPT_FOR_TESTS_H_
