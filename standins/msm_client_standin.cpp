// A stand-in for the MSM client library: the library's C entry points over a
// simulated MSM server whose answers come from a scenario file, for the
// bridge's tests. Every call is appended to a journal.
//
// $ORVA_MSM_SCENARIO names the scenario, a profile file read at every call:
//   [Server]
//   Journal=<path>            the journal (default: the scenario path + ".journal")
//   AccessWord=<word>         the only access word a login is accepted with
//   Initialize=<n>            result of MSM_INITIALIZE (default 0)
//   Login=<n>                 handle of an accepted login (default 1, 2, ...)
//   Logout=<n>                result of MSM_LOGOUT (default 0 for an open session, else 1)
//   [Routine <extract routine>]   what ^VRNGEN runs for the routine
//   Source=<path>             the .bdx copied to "<output folder><GUID>.bdx"
//   Running=<n>               "0~" status replies before the end (default 0)
//   End=<reply>               the last status reply, repeated (default "1~Done");
//                             the file is written just before a first "1~" reply
//   [Do <entry>]              answers of one entry, counted from MSM_INITIALIZE
//   Result<n>= / Result=      result of call n / of every call (default 0)
//   Reply<n>= / Reply=        reply of call n / of every other call
//   Unterminated=1            fills the caller's buffer without a NUL
//   [Pages <entry> <params>]  pages of RETXML^VRNGEN3 and RETEXC^VRNGEN3 for
//                             the parameters after "<cursor>~<GUID>~"
//   Page<n>=<reply>, Result<n>=<n>; after the last page "**END**~"
//   Cursor<c>=<reply>         the reply to every request for cursor c, before
//                             Page<n> (a server whose cursors may cycle)
//
// Replies are NUL-terminated inside the caller's buffer; a reply that does not
// fit is refused with result 8 and the buffer is left alone. Text is passed
// through as the caller's ANSI bytes.
//
// Journal lines, fields separated by tabs (the access word is never written):
//   MSM_INITIALIZE
//   MSM_LOGIN2 <a> <port> <b> <c> <timeout> <flags> <options>
//   MSM_DO <handle> <entry> [<argument>]      (no field for a null argument)
//   MSM_LOGOUT <handle>
//   MSM_RUNDOWN
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mumpsbridge/msm_api.h"
#include "platform/os/private_file.h"
#include "platform/os/profile.h"
#include "standins/script_for_tests.h"

namespace orva::standins {
namespace {

using testing::Split;

constexpr int32_t kNoSession = 3;
constexpr int32_t kNoSuchEntry = 2;
constexpr int32_t kReplyTooLong = 8;
constexpr int32_t kRefusedHandle = 10100;

struct Extract {
  std::string routine;
  std::string output;  // "<output folder><GUID>.bdx"
  int polls = 0;
  bool cancelled = false;
  bool written = false;
};

struct Server {
  std::mutex mu;
  std::map<std::string, int> calls;  // per [Do]/[Pages] section
  std::set<int32_t> sessions;
  std::map<std::string, Extract> extracts;  // by GUID
  int32_t next_handle = 1;
};

Server& TheServer() {
  static auto* server = new Server;
  return *server;
}

std::string ScenarioPath() {
  const char* p = std::getenv("ORVA_MSM_SCENARIO");
  return p != nullptr ? p : "";
}

class Scenario {
 public:
  Scenario() : path_(ScenarioPath()), ini_(path_.empty() ? "/nonexistent/msm.ini" : path_) {}

  std::string Get(const std::string& section, const std::string& key,
                  const std::string& def = "") const {
    return ini_.ReadString(section, key, def);
  }
  std::optional<std::string> Find(const std::string& section, const std::string& key) const {
    if (!ini_.ValueExists(section, key)) return std::nullopt;
    return ini_.ReadString(section, key, "");
  }
  int32_t Int(const std::string& section, const std::string& key, int32_t def) const {
    return ini_.ReadInteger(section, key, def);
  }
  // "" when there is no scenario: nothing is journalled.
  std::string JournalPath() const {
    return path_.empty() ? "" : Get("Server", "Journal", path_ + ".journal");
  }

 private:
  std::string path_;
  platform::TIniFile ini_;
};

void Journal(const Scenario& s, const std::string& line) {
  const std::string path = s.JournalPath();
  if (path.empty()) return;
  const int fd = platform::TryOpenPrivateFile(path, platform::PrivateOpen::kAppend, 0644);
  if (fd < 0) return;
  const std::string text = line + "\n";
  if (write(fd, text.data(), text.size()) < 0) {
  }
  close(fd);
}

bool CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return false;
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    platform::ReplaceFile(to, data, platform::NewFileMode::kUmask);
  } catch (const platform::EPrivateFileError&) {
    return false;
  }
  return true;
}

// The generated answer of an entry; empty for an unknown entry.
std::optional<std::string> Answer(const Scenario& s, Server& server, const std::string& entry,
                                  const std::string* arg) {
  const std::string text = arg != nullptr ? *arg : "";
  if (entry == "^VRNGEN") {
    const std::vector<std::string> f = Split(text, '~');
    if (f.size() < 9) return "1";
    Extract e;
    e.routine = f[8];
    e.output = f[0] + f[3] + ".bdx";
    server.extracts[f[3]] = e;
    return "0";
  }
  if (entry == "CHKSTS^VRNGEN2") {
    auto it = server.extracts.find(text);
    if (it == server.extracts.end()) return "2~No extract " + text;
    Extract& e = it->second;
    if (e.cancelled) return std::string("2~Extract cancelled");
    const std::string section = "Routine " + e.routine;
    if (!s.Find(section, "Source") && !s.Find(section, "End")) return "2~No routine " + e.routine;
    if (e.polls < s.Int(section, "Running", 0)) {
      ++e.polls;
      return std::string("0~");
    }
    const std::string end = s.Get(section, "End", "1~Done");
    if (end.rfind("1~", 0) == 0 && !e.written) {
      if (!CopyFile(s.Get(section, "Source"), e.output)) return "2~Cannot write " + e.output;
      e.written = true;
    }
    return end;
  }
  if (entry == "CANCEL^VRNGEN2") {
    auto it = server.extracts.find(text);
    if (it != server.extracts.end()) it->second.cancelled = true;
    return std::string("0");
  }
  if (entry == "RESTORE^%MSRTN") return std::string(std::ifstream(text) ? "0" : "1");
  if (entry == "RETWKD^VRNWKLD3") return std::string();
  return std::nullopt;
}

int32_t Put(const std::string& reply, bool unterminated, char* buffer, int32_t size) {
  if (size <= 0) return kReplyTooLong;
  const size_t n = static_cast<size_t>(size);
  if (unterminated) {
    std::string filled = reply.substr(0, n);
    filled.resize(n, 'x');
    std::memcpy(buffer, filled.data(), n);
    return 0;
  }
  if (reply.size() + 1 > n) return kReplyTooLong;
  std::memcpy(buffer, reply.c_str(), reply.size() + 1);
  return 0;
}

int32_t Do(int32_t handle, const std::string& entry, const std::string* arg, char* buffer,
           int32_t size) {
  const Scenario s;
  Server& server = TheServer();
  std::lock_guard<std::mutex> lock(server.mu);
  Journal(s, "MSM_DO\t" + std::to_string(handle) + "\t" + entry + (arg ? "\t" + *arg : ""));
  if (server.sessions.count(handle) == 0) return kNoSession;

  const bool paged = entry == "RETXML^VRNGEN3" || entry == "RETEXC^VRNGEN3";
  std::string section = "Do " + entry;
  std::string cursor;
  if (paged) {
    const std::vector<std::string> f = Split(arg ? *arg : "", '~');
    std::string params;
    for (size_t i = 2; i < f.size(); ++i) params += (i > 2 ? "~" : "") + f[i];
    section = "Pages " + entry + " " + params;
    if (!f.empty()) cursor = f[0];
  }
  const std::string n = std::to_string(++server.calls[section]);
  const int32_t result = s.Int(section, "Result" + n, s.Int(section, "Result", 0));
  if (result != 0) return result;
  const bool unterminated = s.Int(section, "Unterminated", 0) != 0;
  if (paged) {
    const std::optional<std::string> by_cursor = s.Find(section, "Cursor" + cursor);
    return Put(by_cursor ? *by_cursor : s.Get(section, "Page" + n, "**END**~"), unterminated,
               buffer, size);
  }

  std::optional<std::string> reply = s.Find(section, "Reply" + n);
  if (!reply) reply = s.Find(section, "Reply");
  const std::optional<std::string> generated = Answer(s, server, entry, arg);
  if (!generated && !reply) return kNoSuchEntry;
  return Put(reply ? *reply : *generated, unterminated, buffer, size);
}

}  // namespace
}  // namespace orva::standins

using orva::standins::Scenario;
using orva::standins::TheServer;

extern "C" __attribute__((visibility("default"))) int32_t MSM_INITIALIZE(void) {
  const Scenario s;
  orva::standins::Server& server = TheServer();
  std::lock_guard<std::mutex> lock(server.mu);
  orva::standins::Journal(s, "MSM_INITIALIZE");
  const int32_t result = s.Int("Server", "Initialize", 0);
  // A fresh start of the library: sessions, extracts and call counts start over.
  if (result == 0) {
    server.calls.clear();
    server.extracts.clear();
    server.sessions.clear();
    server.next_handle = 1;
  }
  return result;
}

extern "C" __attribute__((visibility("default"))) int32_t MSM_LOGIN2(const char* a, int32_t port,
                                                                     const char* b, const char* c,
                                                                     const char* access_word,
                                                                     int32_t timeout, int32_t flags,
                                                                     const char* options) {
  const Scenario s;
  orva::standins::Server& server = TheServer();
  std::lock_guard<std::mutex> lock(server.mu);
  orva::standins::Journal(s, std::string("MSM_LOGIN2\t") + a + "\t" + std::to_string(port) + "\t" +
                                 b + "\t" + c + "\t" + std::to_string(timeout) + "\t" +
                                 std::to_string(flags) + "\t" + options);
  const std::string expected = s.Get("Server", "AccessWord");
  if (expected.empty() || expected != access_word) return orva::standins::kRefusedHandle;
  const int32_t handle = s.Int("Server", "Login", server.next_handle++);
  if (handle < orva::mumpsbridge::kFirstFailedHandle) server.sessions.insert(handle);
  return handle;
}

extern "C" __attribute__((visibility("default"))) int32_t MSM_DO(int32_t handle, const char* entry,
                                                                 const char* argument, char* reply,
                                                                 int32_t reply_size) {
  const std::string arg = argument != nullptr ? argument : "";
  return orva::standins::Do(handle, entry, argument != nullptr ? &arg : nullptr, reply, reply_size);
}

extern "C" __attribute__((visibility("default"))) int32_t MSM_LOGOUT(int32_t handle) {
  const Scenario s;
  orva::standins::Server& server = TheServer();
  std::lock_guard<std::mutex> lock(server.mu);
  orva::standins::Journal(s, "MSM_LOGOUT\t" + std::to_string(handle));
  const bool open = server.sessions.erase(handle) > 0;
  return s.Int("Server", "Logout", open ? 0 : 1);
}

extern "C" __attribute__((visibility("default"))) void MSM_RUNDOWN(void) {
  const Scenario s;
  orva::standins::Server& server = TheServer();
  std::lock_guard<std::mutex> lock(server.mu);
  orva::standins::Journal(s, "MSM_RUNDOWN");
  server.sessions.clear();
}
