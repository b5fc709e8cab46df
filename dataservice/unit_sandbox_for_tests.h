// Tests: the program of an installed unit run the way systemd would run it,
// as far as a test running as root can: in a mount namespace of its own
// where the file system is read-only but for the unit's ReadWritePaths, with
// a private /tmp and /var/tmp and the home folders hidden, as the unit's User
// with its groups, UMask and Environment, no new privileges, from "/".
#ifndef ORVA_DATASERVICE_UNIT_SANDBOX_FOR_TESTS_H_
#define ORVA_DATASERVICE_UNIT_SANDBOX_FOR_TESTS_H_

#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace orva::dataservice::testing {

class UnitSandboxForTests {
 public:
  // Reads the unit file. extra_environment ("NAME=value") is set beside the
  // unit's Environment, as are the sanitizers' options of this process.
  explicit UnitSandboxForTests(const std::string& unit_file,
                               const std::vector<std::string>& extra_environment = {}) {
    std::ifstream in(unit_file);
    if (!in) throw std::runtime_error("cannot read the unit " + unit_file);
    env_ = {"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* v = std::getenv(name)) env_.push_back(std::string(name) + "=" + v);
    }
    env_.insert(env_.end(), extra_environment.begin(), extra_environment.end());
    std::string line;
    std::string user;
    while (std::getline(in, line)) {
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = line.substr(0, eq);
      const std::string value = Unquoted(line.substr(eq + 1));
      if (key == "User") user = value;
      if (key == "Environment") env_.push_back(value);
      if (key == "ExecStart") exec_start_ = value;
      if (key == "UMask") umask_ = static_cast<mode_t>(std::stoul(value, nullptr, 8));
      if (key == "PrivateTmp") private_tmp_ = value == "yes";
      if (key == "ProtectHome") hide_home_ = value == "yes";
      if (key == "ReadWritePaths") {
        std::string path = value;
        if (path.starts_with("-")) path.erase(0, 1);
        struct stat st {};
        if (stat(path.c_str(), &st) == 0) writable_.push_back(path);  // "-": missing is no error
      }
    }
    const passwd* pw = getpwnam(user.c_str());
    if (pw == nullptr) throw std::runtime_error("no user " + user + " of the unit " + unit_file);
    uid_ = pw->pw_uid;
    gid_ = pw->pw_gid;
    int n = 64;
    groups_.resize(static_cast<size_t>(n));
    if (getgrouplist(pw->pw_name, pw->pw_gid, groups_.data(), &n) < 0) n = 1;
    groups_.resize(static_cast<size_t>(n));
    std::ifstream mountinfo("/proc/self/mountinfo");
    while (std::getline(mountinfo, line)) {
      std::istringstream fields(line);
      std::string id, parent, device, root, point;
      fields >> id >> parent >> device >> root >> point;
      point = Unescaped(point);
      bool kernel = false;
      for (const std::string top : {"/proc", "/sys", "/dev"}) {
        kernel = kernel || point == top || point.starts_with(top + "/");
      }
      if (!kernel) mounts_.push_back(point);
    }
    for (std::string& e : env_) envp_.push_back(e.data());
    envp_.push_back(nullptr);
    argv_ = {exec_start_.data(), nullptr};
  }
  UnitSandboxForTests(const UnitSandboxForTests&) = delete;
  UnitSandboxForTests& operator=(const UnitSandboxForTests&) = delete;

  // Whether this process may build the sandbox.
  static bool Possible() { return geteuid() == 0; }

  // In the child of a fork: enters the sandbox and runs ExecStart. Ends the
  // child with status 126 when the sandbox cannot be made, 127 when the
  // program cannot run. Only system calls: the parent may have threads.
  [[noreturn]] void Exec() const {
    if (unshare(CLONE_NEWNS) != 0) _exit(126);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(126);
    // Each writable path becomes a mount of its own, which the read-only
    // remounts below leave writable.
    for (const std::string& path : writable_) {
      if (mount(path.c_str(), path.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) _exit(126);
    }
    for (const std::string& point : mounts_) {
      const bool done =
          mount(nullptr, point.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
      if (!done && point == "/") _exit(126);
    }
    if (private_tmp_) {
      for (const char* tmp : {"/tmp", "/var/tmp"}) {
        if (mount("tmpfs", tmp, "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) _exit(126);
      }
    }
    if (hide_home_) {
      for (const char* home : {"/home", "/root", "/run/user"}) {
        struct stat st {};
        if (stat(home, &st) == 0) mount("tmpfs", home, "tmpfs", MS_RDONLY, "mode=0755");
      }
    }
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) _exit(126);
    if (setgroups(groups_.size(), groups_.data()) != 0 || setgid(gid_) != 0 || setuid(uid_) != 0) {
      _exit(126);
    }
    umask(umask_);
    if (chdir("/") != 0) _exit(126);
    execve(exec_start_.c_str(), argv_.data(), envp_.data());
    _exit(127);
  }

 private:
  // A value as the unit writer quotes it: "\" escapes, "%%" for "%".
  static std::string Unquoted(const std::string& value) {
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return value;
    std::string out;
    for (size_t i = 1; i + 1 < value.size(); ++i) {
      if (value[i] == '\\' && i + 2 < value.size()) {
        out += value[++i];
      } else if (value[i] == '%' && value[i + 1] == '%') {
        out += value[++i];
      } else {
        out += value[i];
      }
    }
    return out;
  }
  // A mount point of /proc/self/mountinfo, whose blanks and the like are
  // written as "\" and three octal digits.
  static std::string Unescaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\\' && i + 3 < text.size()) {
        out += static_cast<char>(std::stoi(text.substr(i + 1, 3), nullptr, 8));
        i += 3;
      } else {
        out += text[i];
      }
    }
    return out;
  }

  std::string exec_start_;
  std::vector<std::string> env_;
  std::vector<char*> envp_;
  std::vector<char*> argv_;
  std::vector<std::string> writable_;
  std::vector<std::string> mounts_;
  std::vector<gid_t> groups_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  mode_t umask_ = 022;
  bool private_tmp_ = false;
  bool hide_home_ = false;
};

}  // namespace orva::dataservice::testing

#endif  // ORVA_DATASERVICE_UNIT_SANDBOX_FOR_TESTS_H_
