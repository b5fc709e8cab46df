// A second local user racing a writer: a child process that drops to an
// unprivileged user, watches a folder with inotify and renames a symbolic
// link over each new name starting with a prefix, the way an attacker who
// may write into that folder would try to make a root writer write through
// the link. Needs root (Possible()).
#ifndef ORVA_PLATFORM_OS_LINK_RACER_FOR_TESTS_H_
#define ORVA_PLATFORM_OS_LINK_RACER_FOR_TESTS_H_

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

namespace orva::platform::testing {

class LinkRacerForTests {
 public:
  // The unprivileged user the racer runs as.
  static const passwd* Racer() { return getpwnam("nobody"); }
  static bool Possible() { return geteuid() == 0 && Racer() != nullptr; }

  // Starts racing in folder, which the racer must be able to write: each new
  // name starting with prefix gets a link to link_target renamed over it, up
  // to max_swaps times. Returns once the watch is set. events: what makes a
  // name the racer's (inotify's mask; IN_ACCESS: a file another has just
  // read).
  LinkRacerForTests(const std::string& folder, const std::string& prefix,
                    const std::string& link_target, int max_swaps = 100000,
                    uint32_t events = IN_CREATE) {
    int ready[2];
    if (pipe(stop_) != 0 || pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(stop_[1]);
      close(ready[0]);
      const passwd* pw = Racer();
      if (setgroups(0, nullptr) != 0 || setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0)
        _exit(2);
      _exit(Race(folder, prefix, link_target, max_swaps, events, ready[1], stop_[0]));
    }
    close(stop_[0]);
    close(ready[1]);
    char c;
    ready_ = read(ready[0], &c, 1) == 1;
    close(ready[0]);
  }
  ~LinkRacerForTests() { Stop(); }
  LinkRacerForTests(const LinkRacerForTests&) = delete;
  LinkRacerForTests& operator=(const LinkRacerForTests&) = delete;

  // The watch was set in the racer.
  bool Ready() const { return ready_; }

  // Ends the race; how many links were renamed over names (at most 240).
  int Stop() {
    if (pid_ <= 0) return swaps_;
    close(stop_[1]);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    swaps_ = WIFEXITED(status) && WEXITSTATUS(status) >= 10 ? WEXITSTATUS(status) - 10 : 0;
    return swaps_;
  }

 private:
  static int Race(const std::string& folder, const std::string& prefix,
                  const std::string& link_target, int max_swaps, uint32_t events, int ready,
                  int stop) {
    const int in = inotify_init1(IN_CLOEXEC);
    if (in < 0 || inotify_add_watch(in, folder.c_str(), events) < 0) return 3;
    if (write(ready, "r", 1) != 1) return 4;
    close(ready);
    const std::string link = folder + "/.racer-link";
    int swaps = 0;
    alignas(inotify_event) char buf[sizeof(inotify_event) + NAME_MAX + 1];
    pollfd fds[2] = {{in, POLLIN, 0}, {stop, POLLIN, 0}};
    while (swaps < max_swaps) {
      // Bounded by the writer's runs: the parent closes the stop pipe.
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents != 0) break;
      const ssize_t n = read(in, buf, sizeof buf);
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        const std::string name = e->len > 0 ? e->name : "";
        if (!name.starts_with(prefix)) continue;
        unlink(link.c_str());
        if (symlink(link_target.c_str(), link.c_str()) == 0 &&
            rename(link.c_str(), (folder + "/" + name).c_str()) == 0)
          ++swaps;
      }
    }
    return 10 + (swaps > 240 ? 240 : swaps);
  }

  int stop_[2] = {-1, -1};
  pid_t pid_ = 0;
  bool ready_ = false;
  int swaps_ = 0;
};

}  // namespace orva::platform::testing

#endif  // ORVA_PLATFORM_OS_LINK_RACER_FOR_TESTS_H_
