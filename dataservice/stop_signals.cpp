#include "dataservice/stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <systemd/sd-daemon.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "common/uVrLogging.h"
#include "platform/automation/create_object.h"
#include "platform/concurrency/env.h"
#include "platform/concurrency/handled_exception.h"
#include "platform/concurrency/wait_deadline.h"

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
                   std::chrono::steady_clock::time_point deadline, platform::Env& env) {
  // What the plug-ins' ends leave to do: log lines and closing channels. A
  // last guard against a release that never ends: on the steady clock,
  // whatever the env's.
  constexpr auto kAfterKill = std::chrono::seconds(5);
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  bool passed = false;  // the deadline, on env's clock
  bool overran = false;
  // After mu and the flags, so ended before them and outside mu.
  const auto left = std::max(deadline - env.clock().Now(), decltype(deadline)::duration(0));
  platform::WaitDeadline at_deadline(env, std::chrono::ceil<std::chrono::milliseconds>(left), [&] {
    std::lock_guard<std::mutex> lock(mu);
    passed = true;
    cv.notify_all();
  });
  // Owned here: told to stop when release ends, however it ends, and
  // joined before this returns or lets release's exception on.
  std::thread watchdog;
  try {
    watchdog = env.StartThread([&] {
      std::unique_lock<std::mutex> lock(mu);
      cv.wait(lock, [&] { return done || passed; });
      if (done) return;
      overran = true;
      lock.unlock();
      platform::RunTellingError(EndPluginProcesses, env.LogAs("The end of the plug-ins at a stop"));
      lock.lock();
      if (cv.wait_for(lock, kAfterKill, [&] { return done; })) return;
      std::cerr << "OrvaDataService: the release of the extraction requests did not end"
                << std::endl;
      std::_Exit(EXIT_FAILURE);
    });
  } catch (const std::exception& e) {
    env.Log(std::string("The watch of the release at a stop could not start: ") + e.what() +
            "; the release is not bounded");
  }
  struct Stop {
    std::mutex& mu;
    std::condition_variable& cv;
    bool& done;
    std::thread& watchdog;
    ~Stop() {
      {
        std::lock_guard<std::mutex> lock(mu);
        done = true;
      }
      cv.notify_all();
      if (watchdog.joinable()) watchdog.join();
    }
  };
  {
    Stop stop{mu, cv, done, watchdog};
    release();
  }
  return !overran;
}

void NotifyReady(const std::string& status) {
  sd_notifyf(0, "READY=1\nSTATUS=%s", status.c_str());
}

void NotifyStopping() {
  sd_notify(0, "STOPPING=1");
}

}  // namespace orva::dataservice
