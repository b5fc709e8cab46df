#include "dataservice/stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <systemd/sd-daemon.h>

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

void NotifyReady(const std::string& status) {
  sd_notifyf(0, "READY=1\nSTATUS=%s", status.c_str());
}

void NotifyStopping() {
  sd_notify(0, "STOPPING=1");
}

}  // namespace orva::dataservice
