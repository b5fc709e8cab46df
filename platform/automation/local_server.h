// The server side of out-of-process automation: a program that serves its
// classes to the process that started it.
//
// A creator starts the program with "-Embedding" and one end of a socket
// pair; the program then serves every call on its main thread, one at a
// time, in one loop that also runs work posted with PostToMainThread, and
// ends when its last object is released or its creator goes away. Each
// created object gets a process of its own (single instancing). SIGHUP
// ends no server: the loop runs the program's reopening of its logs and
// passes the signal on to the servers the program started itself.
#ifndef ORVA_PLATFORM_AUTOMATION_LOCAL_SERVER_H_
#define ORVA_PLATFORM_AUTOMATION_LOCAL_SERVER_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/dispatch.h"

namespace orva::automation {

// A creatable class of a server program or library.
struct ServerClass {
  std::string prog_id;   // "Library.Class"
  std::string class_id;  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
  std::string description;
  std::function<DispatchPtr()> create;
};

// The environment variable that names the descriptor of the creator's socket.
inline constexpr const char* kAutomationFdVar = "ORVA_AUTOMATION_FD";

class LocalServer {
 public:
  enum class StartMode { kRegister, kUnregister, kAutomation, kStandAlone };

  explicit LocalServer(std::vector<ServerClass> classes) : classes_(std::move(classes)) {}
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // The server's switch table (platform/os/command_line.h): the start an
  // argument asks for, "/regserver", "/unregserver" or "-Embedding" (either
  // "/" or "-", any case); EUsageError for any other. RunLocalServer reads
  // the first argument so, besides "--help", "-h", "/?" and "--version"; no
  // argument is a stand-alone start.
  static StartMode StartModeOf(std::string_view arg);
  // What --help prints: the program's switches.
  std::string HelpText(std::string_view program) const;

  // Writes or removes the registration of every class, naming this program
  // as their local server.
  void Register() const;
  void Unregister() const;

  // Serves the creator on the calling thread until the last object is
  // released or the creator goes away; on_hangup runs there between calls
  // after a SIGHUP that RunLocalServer caught. Returns the program's exit
  // code.
  int Serve(const std::function<void()>& on_hangup = nullptr);

 private:
  std::vector<ServerClass> classes_;
};

// The main routine of a server program: registers, unregisters, or serves;
// on_start runs before serving (start the log, make the data module), and
// on_hangup (reopen the log files) on the loop's thread after each SIGHUP.
// Every start by hand writes standalone_message to stderr: one without
// arguments, or with -Embedding but no creator's connection, returns 1; one
// with an unknown argument names it too and returns 2. --help writes the
// switches to stdout and returns 0.
int RunLocalServer(int argc, char** argv, std::vector<ServerClass> classes,
                   std::string_view standalone_message,
                   const std::function<void()>& on_start = nullptr,
                   const std::function<void()>& on_hangup = nullptr);

}  // namespace orva::automation

#endif  // ORVA_PLATFORM_AUTOMATION_LOCAL_SERVER_H_
