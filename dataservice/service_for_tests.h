// Tests of the data service: a server data module listening on a free port of
// the loopback, or the OrvaDataService program itself, reached through the
// client proxy.
#ifndef ORVA_DATASERVICE_SERVICE_FOR_TESTS_H_
#define ORVA_DATASERVICE_SERVICE_FOR_TESTS_H_

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "dataservice/fServerDataModule.h"
#include "dataservice/rpc/service_proxy.h"
#include "dataservice/unit_sandbox_for_tests.h"
#include "platform/concurrency/poll_until_for_tests.h"
#include "platform/http/http_client_channel.h"
#include "platform/os/temp_dir_for_tests.h"
#include "platform/vocabulary/error_of_for_tests.h"
#include "wire/uROEncryption.h"

namespace orva::dataservice::testing {

inline constexpr char kTestMessageKey[] = "0A1B2C3D";

// The envelope of the test settings: Blowfish with the test key, compressed.
inline wire::TROEncryption TestEnvelope() {
  wire::TROEncryption e;
  e.EncryptionMethod = wire::tetBlowfish;
  e.EncryptionSendKey = e.EncryptionRecvKey = kTestMessageKey;
  e.UseCompression = true;
  return e;
}

// The [Security] section of the test settings.
inline std::string TestSecuritySettings() {
  return std::string("[Security]\r\nMessageKey=") + kTestMessageKey +
         "\r\nIdentifierPassPhrase=test pass phrase\r\n";
}

// Points $ORVA_WINDIR at dir and writes settings there with one data name and
// its connection string, a log file under dir/log and the test key.
inline void UseOneDatabaseSettings(const std::string& dir, const std::string& data_name,
                                   const std::string& connection_string) {
  setenv("ORVA_WINDIR", dir.c_str(), 1);
  std::filesystem::create_directories(dir + "/log");
  std::ofstream(dir + "/OrvaDataServer.INI")
      << "[Databases]\r\nCount=1\r\n1=" << data_name << "\r\n[" << data_name
      << "]\r\nConnectionString=" << connection_string << "\r\n[Server]\r\nLogFile=" << dir
      << "/log/OrvaDataService.csl\r\n"
      << TestSecuritySettings();
}

// The settings of UseOneDatabaseSettings with "Main", the default, an SQLite
// file over ODBC in dir, and beside it the data name name (none when its
// connection string is empty); server_keys go into [Server].
inline void UseMainAndOtherSettings(const std::string& dir, const std::string& name,
                                    const std::string& connection_string,
                                    const std::string& server_keys = "") {
  UseOneDatabaseSettings(dir, "Main",
                         "ADO?AuxDriver=MSDASQL;Driver=SQLite3;Database=" + dir + "/main.db;");
  const std::string file = dir + "/OrvaDataServer.INI";
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  in.close();
  text.replace(text.find("[Server]\r\n"), 10, "[Server]\r\n" + server_keys);
  if (!connection_string.empty()) {
    text.replace(text.find("Count=1\r\n"), 9, "Count=2\r\n2=" + name + "\r\n");
    text += "[" + name + "]\r\nConnectionString=" + connection_string + "\r\n";
  }
  std::ofstream(file, std::ios::trunc) << text;
}

// Folders and programs outside /tmp and /var/tmp, which the unit's private
// /tmp hides.
using platform::testing::OutsideTmpForTests;
using platform::testing::ProgramsOutsideTmpForTests;

// A port free on every address, below the range the system hands out for
// port 0: servers and clients of tests running alongside take theirs from
// that range, so none can take this one before the program started on it
// listens (a port 0 just bound and closed could go to the next binder).
inline uint16_t FreeLoopbackPort() {
  int ephemeral_low = 32768;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> ephemeral_low;
  const int high = std::max(2048, ephemeral_low);
  const int low = std::max(1024, high - 12000);
  thread_local std::mt19937 rng(std::random_device{}());
  std::uniform_int_distribution<int> pick(low, high - 1);
  for (int attempt = 0; attempt < 500; ++attempt) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(pick(rng)));
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    if (free) return ntohs(a.sin_port);
  }
  throw std::runtime_error("no free port");
}

// A module whose server listens on a free port of 127.0.0.1, with the settings
// of $ORVA_WINDIR. program_folder: where alias settings files lie.
// env: what the module's timers and deadlines go through (null: the
// default env); a test gives one on a clock it moves. Outlives the module.
inline std::unique_ptr<TServerDataModule> StartTestModule(platform::Env& env,
                                                          const std::string& program_folder = "") {
  TServerDataModule::Options opts;
  opts.port = 0;
  opts.bind_address = "127.0.0.1";
  opts.program_folder = program_folder;
  return std::make_unique<TServerDataModule>(env, opts);
}

// The threads the process runs now.
inline size_t ThreadCount() {
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++n;
  }
  return n;
}

inline std::string ServiceUrl(uint16_t port, const std::string& path = "/Bin") {
  return "http://127.0.0.1:" + std::to_string(port) + path;
}

inline std::unique_ptr<rpc::TOrvaDataservice_Proxy> TestProxy(uint16_t port) {
  return std::make_unique<rpc::TOrvaDataservice_Proxy>(ServiceUrl(port), TestEnvelope());
}

using platform::testing::ErrorOf;

// A server error as the proxy raises it.
inline std::string ServerError(const std::string& text) {
  return "An exception was raised on the server: " + text;
}

struct ServiceProgramOptions {
  rlim_t file_limit = 0;    // the descriptor limit of the program; 0: as ours
  std::string stderr_file;  // where its error output goes; empty: ours
  // Run as this installed unit runs its program (then its ExecStart and
  // Environment stand for program and windir); null: as a plain child.
  const UnitSandboxForTests* unit = nullptr;
};

// The OrvaDataService program, started with $ORVA_WINDIR = windir in a process
// group of its own and waited for until it serves on port. Killed when still
// running at destruction. program: a copy of the program to run instead of
// the built one (its folder holds the alias settings files).
class ServiceProgramForTests {
 public:
  ServiceProgramForTests(const std::string& windir, uint16_t port, std::string program = "",
                         const ServiceProgramOptions& options = {})
      : port_(port) {
    const std::string exe =
        program.empty() ? std::string(ORVA_BIN_DIR) + "/OrvaDataService" : std::move(program);
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      setenv("ORVA_WINDIR", windir.c_str(), 1);
      if (options.file_limit > 0) {
        rlimit lim{options.file_limit, options.file_limit};
        setrlimit(RLIMIT_NOFILE, &lim);
      }
      if (!options.stderr_file.empty()) {
        const int fd = open(options.stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) dup2(fd, 2);
      }
      if (options.unit != nullptr) options.unit->Exec();
      execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid_ > 0) setpgid(pid_, pid_);  // either side may get there first
  }
  ~ServiceProgramForTests() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    Wait();
  }
  ServiceProgramForTests(const ServiceProgramForTests&) = delete;
  ServiceProgramForTests& operator=(const ServiceProgramForTests&) = delete;

  pid_t pid() const { return pid_; }

  // True once "/rodl" answers; false when it does not within 30 seconds.
  bool WaitUntilServing() const {
    http::HttpClientChannel ch(ServiceUrl(port_, "/rodl"));
    return platform::testing::PollUntil(
        [&] {
          try {
            return ch.Get().status == 200;
          } catch (const http::EHttpChannelError&) {
            return false;
          }
        },
        std::chrono::seconds(30), std::chrono::milliseconds(100));
  }

  // Signals the program (whole_group: its whole process group, as a terminal
  // or a service manager may) and returns its wait status.
  int Stop(int sig, bool whole_group = false) {
    kill(whole_group ? -pid_ : pid_, sig);
    return Wait();
  }

  // Waits for the program to end by itself; returns its wait status.
  int Wait() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

 private:
  const uint16_t port_;
  pid_t pid_ = -1;
};

}  // namespace orva::dataservice::testing

#endif  // ORVA_DATASERVICE_SERVICE_FOR_TESTS_H_
