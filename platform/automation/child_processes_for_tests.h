// Tests of automation servers: the child processes this process has left.
#ifndef ORVA_PLATFORM_AUTOMATION_CHILD_PROCESSES_FOR_TESTS_H_
#define ORVA_PLATFORM_AUTOMATION_CHILD_PROCESSES_FOR_TESTS_H_

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace orva::automation::testing {

// Processes whose parent is parent (by default this process); zombies only
// when with_zombies is set.
inline std::vector<int> ChildPids(int parent = getpid(), bool with_zombies = true) {
  std::vector<int> pids;
  DIR* dir = opendir("/proc");
  if (dir == nullptr) return pids;
  while (dirent* e = readdir(dir)) {
    const int pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    char state;
    int ppid;
    if (close != std::string::npos &&
        std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent &&
        (with_zombies || state != 'Z'))
      pids.push_back(pid);
  }
  closedir(dir);
  return pids;
}

}  // namespace orva::automation::testing

#endif  // ORVA_PLATFORM_AUTOMATION_CHILD_PROCESSES_FOR_TESTS_H_
