/*
 * Runs the server side of a local automation server process. Its main reads the command line to
 * register, unregister or serve. When serving, it takes the creator's socket from the environment
 * and answers frames until no object is left or the creator goes. A Session owns the Channel and
 * an ObjectTable of objects handed to the creator by id; Handle decodes each frame's kind, creates
 * objects from the ServerClass list, invokes them and sends a reply frame. SIGHUP becomes a
 * readable eventfd that the session's poll loop watches beside the channel and posted work.
 */
#include "platform/automation/local_server.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "platform/automation/channel.h"
#include "platform/automation/class_registry.h"
#include "platform/automation/create_object.h"
#include "platform/automation/main_loop.h"
#include "platform/automation/protocol.h"
#include "platform/os/command_line.h"
#include "platform/os/folders.h"
#include "platform/text/ansi.h"
#include "platform/vocabulary/numconv.h"

namespace orva::automation {
namespace {

using internal::Channel;
using internal::EChannelClosed;
using internal::FrameReader;
using internal::FrameWriter;

// The objects the creator holds references to, by id.
class ObjectTable {
 public:
  // Ids start at 1 and grow by one per Add, so an id freed by a release is not handed to the next
  // object.
  uint32_t Add(DispatchPtr obj) {
    const uint32_t id = next_id_++;
    objects_.emplace(id, std::move(obj));
    return id;
  }
  // An unknown or released id gives null, which Invoke turns into a disconnected-object error
  // reply.
  DispatchPtr Find(uint32_t id) const {
    auto it = objects_.find(id);
    return it == objects_.end() ? nullptr : it->second;
  }
  void Remove(uint32_t id) { objects_.erase(id); }
  bool empty() const { return objects_.empty(); }
  void Clear() { objects_.clear(); }

 private:
  std::map<uint32_t, DispatchPtr> objects_;
  uint32_t next_id_ = 1;
};

// An error reply is the kMsgError byte followed by the text; every failing Create or Invoke
// answers in this shape.
std::string ErrorReply(std::string_view text) {
  FrameWriter w;
  w.U8(internal::kMsgError);
  w.Str(text);
  return w.data();
}

// SIGHUP: the logs were moved away (a rotation) and are to be reopened; it
// ends nothing. The handler only wakes the server's loop.
int hangup_fd = -1;

void NoteHangup(int) {
  // Only write is called here: it adds one to the eventfd counter and is retried on EINTR. errno
  // is restored so the interrupted code sees its own value.
  const int saved = errno;
  const uint64_t one = 1;
  while (write(hangup_fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
  errno = saved;
}

// Takes SIGHUP over from its default action (ending the process), then
// lets it in: the creator starts the server with it blocked.
void CatchHangup() {
  // The eventfd is made once. It is non-blocking so a write never stalls the handler, and
  // close-on-exec so servers started from here do not inherit it.
  if (hangup_fd < 0) hangup_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  struct sigaction action {};
  action.sa_handler = NoteHangup;
  sigemptyset(&action.sa_mask);
  // SA_RESTART lets system calls interrupted by the handler resume where they support it, rather
  // than fail with EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(SIGHUP, &action, nullptr);
  sigset_t hangup;
  sigemptyset(&hangup);
  sigaddset(&hangup, SIGHUP);
  // A SIGHUP that came while the signal was blocked is delivered now, to NoteHangup.
  pthread_sigmask(SIG_UNBLOCK, &hangup, nullptr);
}

// Runs the program's reopening and passes the signal on to the servers this
// one started.
void RunHangup(const std::function<void()>& on_hangup) {
  uint64_t count;
  // Reading the eventfd resets its counter, so several hangups since the last pass run the
  // reopening once.
  while (read(hangup_fd, &count, sizeof count) < 0 && errno == EINTR) {
  }
  try {
    if (on_hangup) on_hangup();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "SIGHUP: %s\n", e.what());
  }
  // The signal is passed on even when on_hangup failed.
  SignalServerProcesses(SIGHUP);
}

class Session {
 public:
  Session(const std::vector<ServerClass>& classes, int fd, std::function<void()> on_hangup)
      : classes_(classes), channel_(fd), on_hangup_(std::move(on_hangup)) {}

  int Run() {
    std::string frame;
    for (;;) {
      // Posted work runs before each wait, including after a wake by its own descriptor.
      RunPostedWork();
      // A negative descriptor (no SIGHUP caught) is skipped by poll.
      pollfd fds[3] = {
          {channel_.fd(), POLLIN, 0}, {PostedWorkFd(), POLLIN, 0}, {hangup_fd, POLLIN, 0}};
      // There is no timeout: the loop sleeps until the creator writes, work is posted or a hangup
      // arrives. Any error other than EINTR ends the session.
      if (poll(fds, 3, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // A hangup is handled even when nothing came from the creator.
      if (fds[2].revents != 0) RunHangup(on_hangup_);
      // POLLHUP and POLLERR go on to Receive, which then returns false or throws and ends the
      // loop; a wake by posted work alone goes round again.
      if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      try {
        if (!channel_.Receive(frame)) break;  // the creator has gone
        if (!Handle(frame)) break;
      } catch (const EChannelClosed&) {
        break;
      }
    }
    // Objects go on this thread, as they were made here.
    objects_.Clear();
    // Every way out of the loop counts as a normal end, so the status is 0.
    return 0;
  }

 private:
  // Returns false when the server should end.
  bool Handle(const std::string& frame) {
    FrameReader r(frame, channel_.limits());
    // The first byte is the message kind; an unknown one ends the session through EChannelClosed.
    switch (r.U8()) {
      case internal::kMsgCreate:
        channel_.Send(Create(r.Str()));
        break;
      case internal::kMsgInvoke: {
        std::string reply = Invoke(r);
        // Send would refuse an oversized reply with EFrameTooLarge and end the session; a short
        // error instead keeps the session and tells the caller.
        if (reply.size() > channel_.limits().frame_size) reply = ErrorReply("Result too large");
        channel_.Send(reply);
        break;
      }
      case internal::kMsgRelease:
        // A release gets no reply frame.
        objects_.Remove(r.U32());
        break;
      default:
        throw EChannelClosed("malformed message");
    }
    // The server ends once the table is empty: after the release of the last object, and also
    // after a failed first Create.
    return !objects_.empty();
  }

  // Answers kMsgOk and the new object's id, or an error reply; an unknown class id or a null from
  // create does not end the session.
  std::string Create(const std::string& class_id) {
    for (const ServerClass& c : classes_) {
      if (!platform::SameText(c.class_id, class_id)) continue;
      try {
        DispatchPtr obj = c.create();
        if (!obj) return ErrorReply("Server execution failed");
        FrameWriter w;
        w.U8(internal::kMsgOk);
        w.U32(objects_.Add(std::move(obj)));
        return w.data();
      } catch (const std::exception& e) {
        return ErrorReply(e.what());
      }
    }
    return ErrorReply("Class not registered");
  }

  std::string Invoke(FrameReader& r) {
    // Fields come in order: object id, kind byte, member name, parameter count, then a by-ref byte
    // and a value for each parameter. Every field is read before the kind is checked.
    const uint32_t id = r.U32();
    const uint8_t kind = r.U8();
    const std::string name = r.Str();
    const uint32_t count = r.U32();
    Params params;
    for (uint32_t i = 0; i < count; ++i) {
      Param p;
      p.by_ref = r.U8() != 0;
      p.value = r.Value(nullptr);
      params.push_back(std::move(p));
    }
    // Bytes 0 to 2 are the three InvokeKind values; a higher byte is taken as a broken stream.
    if (kind > static_cast<uint8_t>(InvokeKind::kPropertyPut))
      throw EChannelClosed("malformed message");
    DispatchPtr obj = objects_.Find(id);
    if (!obj) return ErrorReply("The object invoked has disconnected from its clients");
    try {
      const Variant result = obj->Invoke(name, static_cast<InvokeKind>(kind), params);
      // Objects in the result or in by-ref values are added to the table, so the creator gets ids
      // it can call and release.
      auto exporter = [this](const DispatchPtr& o) { return objects_.Add(o); };
      FrameWriter w;
      w.U8(internal::kMsgOk);
      w.Value(result, exporter);
      // Only by-ref params go back, each as its index and new value. For params (val, ref, ref)
      // the reply holds count 2, then index 1 and index 2, each with its value.
      uint32_t refs = 0;
      for (const Param& p : params) refs += p.by_ref ? 1 : 0;
      w.U32(refs);
      for (uint32_t i = 0; i < params.size(); ++i) {
        if (!params[i].by_ref) continue;
        w.U32(i);
        w.Value(params[i].value, exporter);
      }
      return w.data();
    } catch (const std::exception& e) {
      // A member's failure becomes an error reply, and the session goes on.
      return ErrorReply(e.what());
    }
  }

  // Refers to the LocalServer's class list, which outlives the session inside Serve.
  const std::vector<ServerClass>& classes_;
  Channel channel_;
  const std::function<void()> on_hangup_;
  ObjectTable objects_;
};

// Takes - or / as the flag sign and compares the rest without case, so /RegServer and -regserver
// both match regserver.
bool FlagIs(std::string_view arg, std::string_view name) {
  if (arg.empty() || (arg[0] != '-' && arg[0] != '/')) return false;
  return platform::SameText(arg.substr(1), name);
}

}  // namespace

LocalServer::StartMode LocalServer::StartModeOf(std::string_view arg) {
  if (FlagIs(arg, "regserver")) return StartMode::kRegister;
  if (FlagIs(arg, "unregserver")) return StartMode::kUnregister;
  if (FlagIs(arg, "embedding")) return StartMode::kAutomation;
  // Any other argument raises EUsageError.
  throw platform::EUsageError("unknown argument " + std::string(arg));
}

std::string LocalServer::HelpText(std::string_view program) const {
  std::string classes;
  for (const ServerClass& c : classes_) classes += (classes.empty() ? "" : ", ") + c.prog_id;
  std::string out = "Usage: " + std::string(program) + " /regserver | /unregserver\n";
  out += "The automation server of " + classes + "; the data service starts it.\n";
  out +=
      "  /regserver    register its classes, with this program's path, in the registry\n"
      "                of the settings folder $ORVA_WINDIR (run it as the service user)\n";
  out += "  /unregserver  remove that registration\n";
  out += "  --version     print the version and the commit it was built from\n";
  return out;
}

void LocalServer::Register() const {
  // Every class is registered with this program's own path, so the creator starts this same file.
  const std::string program = platform::ApplicationExeName();
  for (const ServerClass& c : classes_) {
    ClassRegistration reg;
    reg.prog_id = c.prog_id;
    reg.class_id = c.class_id;
    reg.description = c.description;
    reg.local_server = program;
    RegisterClass(reg);
  }
}

void LocalServer::Unregister() const {
  for (const ServerClass& c : classes_) UnregisterClass(c.prog_id, c.class_id);
}

namespace {

// The descriptor of the creator's socket that the environment names, or -1
// when none is open: the program was not started by a creator.
int32_t AutomationFd() {
  const char* fd_text = std::getenv(kAutomationFdVar);
  int32_t fd = -1;
  // The variable must parse as a non-negative integer naming a descriptor open in this process;
  // F_GETFD fails on a closed one, so a stale variable reads as no connection.
  if (fd_text == nullptr || !platform::TryStrToInt(fd_text, fd) || fd < 0 || fcntl(fd, F_GETFD) < 0)
    return -1;
  return fd;
}

}  // namespace

int LocalServer::Serve(const std::function<void()>& on_hangup) {
  const int32_t fd = AutomationFd();
  if (fd < 0) {
    std::fprintf(stderr, "No automation connection\n");
    return 1;
  }
  // Keep the creator's socket out of any program this server starts.
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  // The variable is removed, so programs this server starts find no connection variable for a
  // descriptor they do not hold.
  unsetenv(kAutomationFdVar);
  Session session(classes_, fd, on_hangup);
  return session.Run();
}

int RunLocalServer(int argc, char** argv, std::vector<ServerClass> classes,
                   std::string_view standalone_message, const std::function<void()>& on_start,
                   const std::function<void()>& on_hangup) {
  LocalServer server(std::move(classes));
  // Messages use only the file name of argv[0]; with argc 0 the name is empty.
  const std::string program = argc > 0 ? platform::ExtractFileName(argv[0]) : std::string();
  const auto stand_alone = [&] {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(standalone_message.size()),
                 standalone_message.data());
  };
  try {
    // With no argument the mode stays kStandAlone, so a start by hand prints the standalone
    // message and returns 1.
    LocalServer::StartMode mode = LocalServer::StartMode::kStandAlone;
    platform::SwitchTable table;
    table.program = program;
    table.help_spellings = {"--help", "-h", "/?"};
    table.print_help = [&] { std::fputs(server.HelpText(program).c_str(), stdout); };
    // Every start by hand says that the program serves only its creator.
    table.print_usage_error = [&](const std::string& message) {
      stand_alone();
      std::fprintf(stderr, "%s: %s\n%.*s\n", program.c_str(), message.c_str(),
                   static_cast<int>(platform::kUsageHint.size()), platform::kUsageHint.data());
    };
    table.read = [&](std::string_view arg, platform::Arguments&) {
      mode = LocalServer::StartModeOf(arg);
      // The first argument decides the mode, and reading stops there.
      return platform::Reading::kDone;
    };
    // A status from ReadCommandLine, such as after help or a usage error, ends the program before
    // any mode runs.
    if (const std::optional<int> status = platform::ReadCommandLine(table, argc, argv))
      return *status;
    switch (mode) {
      case LocalServer::StartMode::kRegister:
        server.Register();
        return 0;
      case LocalServer::StartMode::kUnregister:
        server.Unregister();
        return 0;
      case LocalServer::StartMode::kStandAlone:
        stand_alone();
        return 1;
      case LocalServer::StartMode::kAutomation:
        // /embedding without an open creator socket is handled like a start by hand.
        if (AutomationFd() < 0) {
          stand_alone();
          return 1;
        }
        break;
    }
    // Before the start: a SIGHUP meanwhile waits for the loop.
    CatchHangup();
    // on_start runs after the handler is set, and an exception it throws returns 1 like every
    // failure above.
    if (on_start) on_start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return server.Serve(on_hangup);
}

}  // namespace orva::automation
