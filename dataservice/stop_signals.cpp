#include "dataservice/stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <systemd/sd-daemon.h>

#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include "common/uVrLogging.h"
#include "platform/automation/create_object.h"

namespace orva::dataservice {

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
  common::ReopenLogsOnHangup("; other settings take effect at the next start");
  // The plug-in servers log beside the service: their logs rotate with its own.
  automation::SignalServerProcesses(SIGHUP);
}

void EndPluginProcesses() {
  automation::SignalServerProcesses(SIGKILL);
}

bool ReleaseWithin(const std::function<void()>& release,
                   std::chrono::steady_clock::time_point deadline) {
  // What the plug-ins' ends leave to do: log lines and closing channels.
  constexpr auto kAfterKill = std::chrono::seconds(5);
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  bool overran = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mu);
    if (cv.wait_until(lock, deadline, [&] { return done; })) return;
    overran = true;
    lock.unlock();
    EndPluginProcesses();
    lock.lock();
    if (cv.wait_for(lock, kAfterKill, [&] { return done; })) return;
    std::cerr << "OrvaDataService: the release of the extraction requests did not end" << std::endl;
    std::_Exit(EXIT_FAILURE);
  });
  release();
  {
    std::lock_guard<std::mutex> lock(mu);
    done = true;
  }
  cv.notify_all();
  watchdog.join();
  return !overran;
}

void NotifyReady(const std::string& status) {
  sd_notifyf(0, "READY=1\nSTATUS=%s", status.c_str());
}

void NotifyStopping() {
  sd_notify(0, "STOPPING=1");
}

}  // namespace orva::dataservice
