// Work that other threads hand to the main thread of an automation server.
// The server's loop runs posted work between calls, one item at a time, in
// the order it was posted; a worker thread reports its end this way.
#ifndef ORVA_PLATFORM_AUTOMATION_MAIN_LOOP_H_
#define ORVA_PLATFORM_AUTOMATION_MAIN_LOOP_H_

#include <cstddef>
#include <functional>

namespace orva::automation {

// Queues work for the main thread. Safe from any thread.
void PostToMainThread(std::function<void()> work);

// Runs the work queued so far, including work that it posts itself only on
// the next call. Main thread only; the server loop calls it, and a program
// without a server loop may call it itself. A failing item is reported on
// stderr and does not stop the others. Returns the number of items run.
size_t RunPostedWork();

// A descriptor that is readable while posted work is waiting.
int PostedWorkFd();

}  // namespace orva::automation

#endif  // ORVA_PLATFORM_AUTOMATION_MAIN_LOOP_H_
