// The client side of out-of-process automation: a server process started
// for one object, and the proxies of the objects it serves.
#include "platform/automation/remote_object.h"

#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/automation/channel.h"
#include "platform/automation/create_object.h"
#include "platform/automation/local_server.h"
#include "platform/automation/protocol.h"
#include "platform/automation/server_process.h"
#include "platform/concurrency/call_context.h"
#include "platform/concurrency/wait_deadline.h"

extern char** environ;

namespace orva::automation {
namespace {

platform::CallContext Narrowed(std::chrono::milliseconds wait, std::string limit,
                               platform::Env& env) {
  platform::CallContext context = platform::CurrentCall();
  context.env = &env;
  context.process_wait = wait;
  context.process_wait_limit = std::move(limit);
  return context;
}

}  // namespace

CallWaitScope::CallWaitScope(std::chrono::milliseconds wait, std::string limit, platform::Env& env)
    : scope_(Narrowed(wait, std::move(limit), env)) {}

}  // namespace orva::automation

namespace orva::automation::internal {
namespace {

// How long a server may take to end after its creator let it go.
constexpr auto kExitGrace = std::chrono::seconds(10);

// Makes the event descriptor fd readable.
void Notify(int fd) {
  const uint64_t one = 1;
  while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

// Makes the event descriptor fd unreadable again.
void Drain(int fd) {
  uint64_t stale;
  while (read(fd, &stale, sizeof stale) > 0) {
  }
}

class ServerConnection;

class RemoteObject : public Dispatch {
 public:
  RemoteObject(std::shared_ptr<ServerConnection> conn, uint32_t id)
      : conn_(std::move(conn)), id_(id) {}
  ~RemoteObject() override;
  Variant Invoke(std::string_view name, InvokeKind kind, Params& params) override;

 private:
  std::shared_ptr<ServerConnection> conn_;
  const uint32_t id_;
};

class ServerConnection : public std::enable_shared_from_this<ServerConnection> {
 public:
  ServerConnection(int fd, std::shared_ptr<ServerProcess> process, std::string prog_id)
      : channel_(fd),
        process_(std::move(process)),
        prog_id_(std::move(prog_id)),
        wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
        timeout_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  ~ServerConnection() {
    // A server still busy with a call nobody waits for would keep its
    // releaser waiting: nobody wants what it does.
    if (unanswered_ > 0 && process_) process_->Signal(SIGKILL);
    channel_.Close();  // the server sees the end of its creator and ends
    Reap();
    if (wake_fd_ >= 0) close(wake_fd_);
    if (timeout_fd_ >= 0) close(timeout_fd_);
  }

  DispatchPtr Create(const std::string& class_id) {
    FrameWriter w;
    w.U8(kMsgCreate);
    w.Str(class_id);
    std::string reply;
    try {
      reply = RoundTrip(w.data());
    } catch (const EOleException&) {
      if (!broken_.empty() && !timed_out_) throw EOleException("Server execution failed");
      throw;  // the server's own reason
    }
    FrameReader r(reply, channel_.limits());
    return std::make_shared<RemoteObject>(shared_from_this(), r.U32());
  }

  Variant Invoke(uint32_t id, InvokeKind kind, std::string_view name, Params& params) {
    FrameWriter w;
    w.U8(kMsgInvoke);
    w.U32(id);
    w.U8(static_cast<uint8_t>(kind));
    w.Str(name);
    w.U32(static_cast<uint32_t>(params.size()));
    try {
      for (const Param& p : params) {
        w.U8(p.by_ref ? 1 : 0);
        w.Value(p.value, nullptr);
      }
    } catch (const EOleException&) {
      throw;
    } catch (const std::exception& e) {
      throw EOleException(e.what());
    }
    if (w.data().size() > channel_.limits().frame_size) throw EOleException("Arguments too large");
    // Decoded outside the lock: proxies made here may be released at once.
    const std::string reply = RoundTrip(w.data());
    try {
      FrameReader r(reply, channel_.limits());
      auto importer = [this](uint32_t obj) -> DispatchPtr {
        return std::make_shared<RemoteObject>(shared_from_this(), obj);
      };
      Variant result = r.Value(importer);
      const uint32_t refs = r.U32();
      for (uint32_t i = 0; i < refs; ++i) {
        const uint32_t index = r.U32();
        Variant v = r.Value(importer);
        if (index < params.size() && params[index].by_ref) params[index].value = std::move(v);
      }
      return result;
    } catch (const EChannelClosed& e) {
      throw EOleException(std::string("Bad reply from automation server ") + prog_id_ + ": " +
                          e.what());
    }
  }

  void Release(uint32_t id) noexcept {
    std::lock_guard<std::mutex> lock(mu_);
    if (!broken_.empty()) return;
    FrameWriter w;
    w.U8(kMsgRelease);
    w.U32(id);
    try {
      channel_.Send(w.data());
    } catch (const EChannelClosed&) {
      MarkBroken();
    }
  }

 private:
  // Sends a request and returns the payload of an Ok reply; an Error reply
  // raises its text, a lost server a clear error, now and in every later call.
  // The waits are bounded by the thread's call context: its process wait
  // (CallWaitScope), passing on its env's clock, and its cancel token.
  std::string RoundTrip(const std::string& request) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!broken_.empty()) throw EOleException(broken_);
    const platform::CallContext& call = platform::CurrentCall();
    const std::shared_ptr<platform::CancelToken> token = call.cancel;
    if (token) token->ThrowIfCancelled();
    const bool scoped = call.process_wait.has_value();
    WaitBound bound;
    // The process wait runs on the call's env's clock: its timer ends the
    // wait by making timeout_fd_ readable.
    std::optional<platform::WaitDeadline> deadline;
    if (scoped) {
      if (timeout_fd_ < 0)
        throw EOleException("Cannot bound the wait for automation server " + prog_id_ +
                            ": no event descriptor");
      Drain(timeout_fd_);
      bound.timeout_fd = timeout_fd_;
      deadline.emplace(platform::CurrentEnv(), *call.process_wait,
                       [fd = timeout_fd_] { Notify(fd); });
    }
    platform::CancelToken::Registration wake;
    if (token && wake_fd_ >= 0) {
      Drain(wake_fd_);
      bound.wake_fd = wake_fd_;
      wake = platform::CancelToken::OnCancel(
          token, [fd = wake_fd_] { Notify(fd); }, platform::CancelToken::LastRun::kAwaited,
          platform::CancelToken::Blocks::kNever);
    }
    const WaitBound* bounded = scoped || bound.wake_fd >= 0 ? &bound : nullptr;
    std::string reply;
    try {
      // The answers of calls given up before: the stream stays in step.
      while (unanswered_ > 0) {
        if (!channel_.Receive(reply, bounded)) throw EChannelClosed("end of stream");
        --unanswered_;
      }
      channel_.Send(request, bounded);
      ++unanswered_;
      if (!channel_.Receive(reply, bounded)) throw EChannelClosed("end of stream");
      --unanswered_;
    } catch (const EChannelWoken&) {
      throw platform::ECallAbandoned();
    } catch (const EChannelTimedOut&) {
      if (process_) process_->Signal(SIGKILL);
      timed_out_ = true;
      MarkBroken("it gave no answer within " + call.process_wait_limit + " and was ended");
      throw EOleException(broken_);
    } catch (const EFrameTooLarge& e) {
      MarkBroken(std::string("it sent a ") + e.what());
      throw EOleException(broken_);
    } catch (const EChannelClosed&) {
      MarkBroken();
      throw EOleException(broken_);
    }
    if (reply.empty()) {
      MarkBroken();
      throw EOleException(broken_);
    }
    FrameReader r(reply, channel_.limits());
    const uint8_t kind = r.U8();
    if (kind == kMsgError) {
      std::string text;
      try {
        text = r.Str();
      } catch (const EChannelClosed&) {
        text = "Unspecified error";
      }
      throw EOleException(text);
    }
    return reply.substr(1);
  }

  // Precondition: mu_ held. reason: why this side gave the server up, when
  // it did.
  void MarkBroken(const std::string& reason = {}) {
    channel_.Close();
    Reap();
    broken_ = "Automation server " + prog_id_ + " is no longer running (" + exit_text_ + ")";
    if (!reason.empty()) broken_ += ": " + reason;
  }

  // Waits for the server to end, killing it when it does not in time.
  void Reap() {
    if (!process_) return;
    exit_text_ = process_->AwaitEnd(kExitGrace, platform::CurrentEnv());
    process_.reset();
  }

  std::mutex mu_;
  Channel channel_;
  std::shared_ptr<ServerProcess> process_;
  const std::string prog_id_;
  std::string broken_;
  std::string exit_text_;
  // Readable once the calling thread's call is cancelled.
  const int wake_fd_;
  // Readable once the calling thread's process wait has passed.
  const int timeout_fd_;
  // Requests sent whose answers have not been read.
  int unanswered_ = 0;
  bool timed_out_ = false;  // given up on for want of an answer
};

RemoteObject::~RemoteObject() {
  conn_->Release(id_);
}

Variant RemoteObject::Invoke(std::string_view name, InvokeKind kind, Params& params) {
  return conn_->Invoke(id_, kind, name, params);
}

// The environment of the child: ours with the socket's descriptor named.
std::vector<std::string> ChildEnvironment(int fd) {
  std::vector<std::string> env;
  const std::string prefix = std::string(kAutomationFdVar) + "=";
  for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) env.emplace_back(*e);
  env.push_back(prefix + std::to_string(fd));
  return env;
}

}  // namespace

DispatchPtr CreateRemoteObject(const std::string& program, const std::string& class_id,
                               const std::string& prog_id) {
  int sv[2];
  // Both ends close on exec, so no other child started meanwhile inherits
  // them; the server's end is handed over by dup2, which clears the flag.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) < 0)
    throw EOleException("Server execution failed");
  const int child_fd = sv[1] == 3 ? 4 : 3;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, sv[1], child_fd);
  // Nothing else of ours reaches the server: descriptors that other parts of
  // this process opened without close-on-exec (listening and client sockets,
  // log and database files) would otherwise live on in it.
  posix_spawn_file_actions_addclosefrom_np(&actions, child_fd + 1);
  std::vector<std::string> env = ChildEnvironment(child_fd);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string arg0 = program;
  std::string arg1 = "-Embedding";
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  // The server starts with the usual dispositions and no signal blocked but
  // SIGHUP, whatever this process has set for itself. SIGHUP waits until the
  // server has made it a reopening of its logs (RunLocalServer), so that a
  // log rotation ends no server that is just starting.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t hangup, defaults;
  sigemptyset(&hangup);
  sigaddset(&hangup, SIGHUP);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &hangup);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // A process group of its own: a stop signal sent to this process's group
  // (Ctrl-C in a terminal, say) must not end the server before this process
  // has released its objects; the server ends when its creator lets it go.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv, envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  close(sv[1]);
  if (rc != 0) {
    close(sv[0]);
    throw EOleException("Server execution failed");
  }
  auto conn = std::make_shared<ServerConnection>(sv[0], ServerProcess::Watch(pid), prog_id);
  return conn->Create(class_id);
}

}  // namespace orva::automation::internal
