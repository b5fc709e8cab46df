#include "dataservice/uServiceModule.h"

#include <pthread.h>
#include <pwd.h>
#include <sys/stat.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <exception>

#include "common/uVrLogging.h"
#include "common/vrOSUtilities.h"
#include "dataservice/fServerDataModule.h"
#include "dataservice/service_error.h"
#include "platform/ansi.h"
#include "platform/folders.h"
#include "platform/profile.h"

namespace orva::dataservice {

std::string ServiceUnitText(const ServiceUnit& unit) {
  std::string t;
  t += "[Unit]\n";
  t += std::string("Description=") + kOrvaServiceDisplayName + "\n";
  t += "After=network.target\n\n";
  t += "[Service]\n";
  t += "Type=notify\n";
  t += "User=" + unit.user + "\n";
  if (!unit.windir.empty()) t += "Environment=\"ORVA_WINDIR=" + unit.windir + "\"\n";
  t += "ExecStart=\"" + unit.exe + "\"\n";
  t += "Restart=on-failure\n";
  t += "KillSignal=SIGTERM\n";
  // The stop signal goes to the service alone, which then cancels its open
  // extractions and releases their plug-in processes; only what is left after
  // it has ended is killed.
  t += "KillMode=mixed\n";
  t += "LimitNOFILE=" + std::to_string(kServiceFileLimit) + "\n";
  t += "NoNewPrivileges=yes\n";
  t += "ProtectSystem=strict\n";
  // "-": a folder that does not exist yet is no reason not to start.
  for (const std::string& dir : unit.writable) t += "ReadWritePaths=\"-" + dir + "\"\n";
  t += "\n[Install]\n";
  t += "WantedBy=multi-user.target\n";
  return t;
}

namespace {

std::string ParentFolder(const std::string& path) {
  const std::string parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? "/" : parent;
}

// A settings value whose default may need the registry stand-in; empty when
// that cannot be read.
std::string ReadPath(platform::TIniFile& ini, const char* section, const char* key,
                     const std::function<std::string()>& fallback) {
  try {
    return ini.ReadString(section, key, fallback());
  } catch (const std::exception&) {
    return ini.ReadString(section, key, "");
  }
}

}  // namespace

std::vector<std::string> WritableFolders(const std::string& exe) {
  std::vector<std::string> out;
  auto add = [&out](std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir.empty()) return;
    for (const std::string& d : out) {
      if (d == dir) return;
    }
    out.push_back(std::move(dir));
  };
  platform::TIniFile ini(kSettingsFileName);
  const std::string log_file = ReadPath(ini, "Server", "LogFile", [] {
    return common::GetProgramFilesDir() + "/Varnelsoft/Tessavo/OrvaDataService.csl";
  });
  if (!log_file.empty()) add(ParentFolder(log_file));
  add(ReadPath(ini, "Paths", "SQLScriptPath",
               [] { return common::GetProgramFilesDir() + "/Varnelsoft/Tessavo/FileCache"; }));
  // Bespoke output folders: [Paths] DefaultOutputPath of the alias settings
  // files in the settings folder and the program folder, which is the default.
  const std::string program_folder = ParentFolder(exe);
  bool named = false;
  for (const std::string& folder : {platform::WindowsDirectory(), program_folder}) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      const std::string ext = platform::AsciiUpper(entry.path().extension().string());
      if (!entry.is_regular_file(ec) || ext != ".INI") continue;
      platform::TIniFile alias(entry.path().string());
      const std::string dir = alias.ReadString("Paths", "DefaultOutputPath", "");
      if (!dir.empty()) {
        add(dir);
        named = true;
      }
    }
  }
  if (!named) add(program_folder);
  add(platform::TempDirectory());
  return out;
}

std::string ServiceUnitPath(const std::string& unit_dir) {
  std::string dir = unit_dir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir + "/" + kOrvaServiceName + ".service";
}

namespace {

// The uid and gid of the service user, created as a system user when missing.
std::pair<uid_t, gid_t> ServiceAccount(const std::string& user) {
  if (passwd* pw = getpwnam(user.c_str())) return {pw->pw_uid, pw->pw_gid};
  if (geteuid() != 0) {
    throw EDataServiceError("The service user \"" + user +
                             "\" does not exist; run --install as root to create it");
  }
  const std::string command = "useradd --system --no-create-home --shell /usr/sbin/nologin '" +
                              user + "' >/dev/null 2>&1";
  if (user.find('\'') != std::string::npos || std::system(command.c_str()) != 0) {
    throw EDataServiceError("Cannot create the service user \"" + user + "\"");
  }
  passwd* pw = getpwnam(user.c_str());
  if (pw == nullptr) throw EDataServiceError("Cannot create the service user \"" + user + "\"");
  return {pw->pw_uid, pw->pw_gid};
}

// Whether the owner, group or anyone bits of st let uid:gid write.
bool WritableBy(const struct stat& st, uid_t uid, gid_t gid) {
  if (uid == 0) return true;
  if (st.st_uid == uid) return (st.st_mode & S_IWUSR) != 0;
  if (st.st_gid == gid) return (st.st_mode & S_IWGRP) != 0;
  return (st.st_mode & S_IWOTH) != 0;
}

// Makes each missing folder (with its missing parents) owned by uid:gid;
// existing ones keep their owners, as they may be shared. Returns a note for
// each folder the service user still cannot write.
std::vector<std::string> PrepareFolders(const std::vector<std::string>& folders, uid_t uid,
                                        gid_t gid, const std::string& user) {
  std::vector<std::string> notes;
  const std::string temp = platform::ExcludeTrailingPathDelimiter(platform::TempDirectory());
  for (const std::string& dir : folders) {
    if (dir == temp) continue;
    std::vector<std::filesystem::path> missing;
    std::error_code ec;
    for (std::filesystem::path p = dir; !p.empty() && !std::filesystem::exists(p, ec);
         p = p.parent_path()) {
      missing.push_back(p);
      if (p == p.parent_path()) break;
    }
    if (!missing.empty()) {
      if (!std::filesystem::create_directories(dir, ec) && ec) {
        notes.push_back("Cannot create " + dir + ": " + ec.message());
        continue;
      }
      for (const std::filesystem::path& p : missing) {
        if (chown(p.c_str(), uid, gid) != 0 || chmod(p.c_str(), 0750) != 0) {
          notes.push_back("Cannot give " + p.string() + " to " + user + ": " +
                          std::strerror(errno));
        }
      }
      continue;
    }
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0 && !WritableBy(st, uid, gid)) {
      notes.push_back(dir + " exists and is not writable by " + user +
                      ": give it to that user or let it write there");
    }
  }
  return notes;
}

}  // namespace

std::vector<std::string> InstallService(const std::string& unit_dir, const std::string& exe, const std::string& windir,
                    const std::string& user) {
  const auto [uid, gid] = ServiceAccount(user);
  ServiceUnit unit{exe, windir, user, WritableFolders(exe)};
  // The service reads its settings, which are kept from everyone else.
  if (geteuid() == 0) {
    platform::TIniFile ini(kSettingsFileName);
    if (chown(ini.FileName().c_str(), uid, gid) != 0 && errno != ENOENT) {
      throw EDataServiceError("Cannot give " + ini.FileName() + " to " + user + ": " +
                               std::strerror(errno));
    }
  }
  const std::string path = ServiceUnitPath(unit_dir);
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << ServiceUnitText(unit);
    out.close();
    if (!out) throw EDataServiceError("Cannot write " + tmp + ": " + std::strerror(errno));
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    std::remove(tmp.c_str());
    throw EDataServiceError("Cannot write " + path + ": " + std::strerror(err));
  }
  return PrepareFolders(unit.writable, uid, gid, user);
}

void UninstallService(const std::string& unit_dir) {
  std::string path = ServiceUnitPath(unit_dir);
  if (std::remove(path.c_str()) != 0 && errno != ENOENT) {
    throw EDataServiceError("Cannot remove " + path + ": " + std::strerror(errno));
  }
}

namespace {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2}) sigaddset(&set, sig);
  return set;
}

}  // namespace

void BlockStopSignals() {
  sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int WaitForStopSignal(const std::function<void()>& on_hangup) {
  sigset_t set = StopSignals();
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) continue;
    if (sig == SIGTERM || sig == SIGINT) return sig;
    if (sig == SIGHUP && on_hangup) on_hangup();
  }
}

void ReopenLogOnHangup() {
  common::VarnelLog().ReopenLogFiles();
  common::VarnelLog().Log(
      "SIGHUP: log files reopened; other settings take effect at the next start", 1, 2);
}

void NotifyReady(const std::string& status) {
  sd_notifyf(0, "READY=1\nSTATUS=%s", status.c_str());
}

void NotifyStopping() {
  sd_notify(0, "STOPPING=1");
}

void TOrvaData::ServiceStart(bool& started) {
  module_.LoadSettings();
  module_.EnsureServerActive();
  (void)started;  // stays true
}

void TOrvaData::ServicePause(bool& paused) {
  module_.EnsureServerActive();
  (void)paused;
}

void TOrvaData::ServiceContinue(bool& continued) {
  module_.EnsureServerActive();
  (void)continued;
}

void TOrvaData::ServiceStop(bool& stopped) {
  module_.EnsureServerActive();
  (void)stopped;
}

}  // namespace orva::dataservice
