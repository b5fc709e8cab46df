#include "dataservice/uServiceModule.h"

#include <pthread.h>
#include <systemd/sd-daemon.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "dataservice/fServerDataModule.h"

namespace orva::dataservice {

std::string ServiceUnitText(const std::string& exe, const std::string& windir) {
  std::string t;
  t += "[Unit]\n";
  t += std::string("Description=") + kOrvaServiceDisplayName + "\n";
  t += "After=network.target\n\n";
  t += "[Service]\n";
  t += "Type=notify\n";
  if (!windir.empty()) t += "Environment=\"ORVA_WINDIR=" + windir + "\"\n";
  t += "ExecStart=\"" + exe + "\"\n";
  t += "Restart=on-failure\n";
  t += "KillSignal=SIGTERM\n";
  // The stop signal goes to the service alone, which then cancels its open
  // extractions and releases their plug-in processes; only what is left after
  // it has ended is killed.
  t += "KillMode=mixed\n\n";
  t += "[Install]\n";
  t += "WantedBy=multi-user.target\n";
  return t;
}

std::string ServiceUnitPath(const std::string& unit_dir) {
  std::string dir = unit_dir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir + "/" + kOrvaServiceName + ".service";
}

void InstallService(const std::string& unit_dir, const std::string& exe,
                    const std::string& windir) {
  std::string path = ServiceUnitPath(unit_dir);
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << ServiceUnitText(exe, windir);
    out.close();
    if (!out) throw std::runtime_error("Cannot write " + tmp + ": " + std::strerror(errno));
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    std::remove(tmp.c_str());
    throw std::runtime_error("Cannot write " + path + ": " + std::strerror(err));
  }
}

void UninstallService(const std::string& unit_dir) {
  std::string path = ServiceUnitPath(unit_dir);
  if (std::remove(path.c_str()) != 0 && errno != ENOENT) {
    throw std::runtime_error("Cannot remove " + path + ": " + std::strerror(errno));
  }
}

namespace {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

void BlockStopSignals() {
  sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int WaitForStopSignal() {
  sigset_t set = StopSignals();
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {
  }
  return sig;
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
