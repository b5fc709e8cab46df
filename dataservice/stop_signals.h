// The running service's signals (stop, log reopening) and its readiness and
// stop notices to systemd.
#ifndef ORVA_DATASERVICE_STOP_SIGNALS_H_
#define ORVA_DATASERVICE_STOP_SIGNALS_H_

#include <chrono>
#include <functional>
#include <string>

#include "platform/concurrency/env.h"

namespace orva::dataservice {

// Blocks SIGTERM, SIGINT, SIGHUP, SIGUSR1 and SIGUSR2 in the calling thread
// and every thread it starts afterwards, so that WaitForStopSignal receives
// them. Call before any thread is made.
void BlockStopSignals();
// Waits for SIGTERM or SIGINT and returns the signal. A SIGHUP on the way
// runs on_hangup; SIGUSR1 and SIGUSR2 are ignored.
int WaitForStopSignal(const std::function<void()>& on_hangup = {});
// The SIGHUP of the running service: reopens the log files, logs that
// other settings take effect at the next start, and passes the signal on to
// the plug-in servers, which reopen theirs.
void ReopenLogOnHangup();

// Kills every plug-in server process still running (a stop past its grace).
void EndPluginProcesses();
// Runs release (the freeing of the data module, whose request lists cancel
// and log out the open requests' plug-ins) on the calling thread, and at
// deadline ends every plug-in process still running, so that the calls
// waiting on them fail and release ends. False when the deadline came first.
// deadline is read on env's clock. The watch of the deadline is a thread
// started by env's thread starter, joined before this returns or lets out
// what release raised; when it cannot start, release runs unbounded (and
// that is logged).
//
// Outside the env: once the plug-ins have been ended, the watch waits a few
// seconds on the steady clock and then ends the process with a failure
// status if release has still not ended. It is the last resort of a stop,
// and must end a process whose env's clock may never move again.
bool ReleaseWithin(const std::function<void()>& release,
                   std::chrono::steady_clock::time_point deadline, platform::Env& env);

// Tells systemd (when it started us) the service is ready / stopping.
void NotifyReady(const std::string& status);
void NotifyStopping();

}  // namespace orva::dataservice

#endif  // ORVA_DATASERVICE_STOP_SIGNALS_H_
