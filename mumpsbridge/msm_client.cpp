/*
 * Loads the MSM client library named in the bridge settings and wraps the calls the bridge makes
 * to it. LoadMsmLibrary reads the library path with BridgeSetting, gets a handle from
 * LoadLibraryOnce and resolves the five entry points into an MsmLibrary. MsmInitializeAndLogin and
 * MsmDo both go through LoadMsmLibrary, so each call re-reads the settings file. ReplyText,
 * SplitFields and FieldAt turn a reply buffer into "~" fields. Every failure is raised as an
 * ERuntimeError carrying a code, for the caller's guard to log.
 */
#include "mumpsbridge/msm_client.h"

#include <dlfcn.h>

#include <cstring>

#include "mumpsbridge/runtime_error.h"
#include "platform/os/profile.h"
#include "platform/os/shared_library.h"

namespace orva::mumpsbridge {
namespace {

// Fixed arguments of the MSM login.
constexpr int32_t kLoginPort = 1666;
constexpr int32_t kLoginTimeoutSeconds = 86400;
constexpr int32_t kLoginFlags = 0;
constexpr char kLoginOptions[] = "DEFAULT";

// Opens the settings file afresh on each call. A file that exists but cannot be read (for example
// a folder at that path) raises kFileAccess, so it is not mistaken for a missing key, which gives
// "".
std::string BridgeSetting(const char* key) {
  platform::TIniFile ini(kBridgeSettingsFile);
  const std::string failure = ini.ReadFailure();
  if (!failure.empty()) throw ERuntimeError(kFileAccess, failure);
  return ini.ReadString("MSM", key, "");
}

template <class Fn>
Fn Entry(void* handle, const std::string& path, const char* name) {
  // A missing symbol raises kNoEntryPoint naming both the symbol and the library path. Because of
  // this, one absent entry fails the whole load.
  void* sym = dlsym(handle, name);
  if (sym == nullptr)
    throw ERuntimeError(kNoEntryPoint,
                        std::string("Can't find entry point ") + name + " in " + path);
  return reinterpret_cast<Fn>(sym);
}

}  // namespace

MsmLibrary LoadMsmLibrary() {
  const std::string path = BridgeSetting("ClientLibrary");
  if (path.empty())
    throw ERuntimeError(kLibraryNotLoaded, std::string("No MSM client library set in ") +
                                               kBridgeSettingsFile + " [MSM] ClientLibrary");
  std::string why;
  // When the handle is null, why holds the loader's reason, which goes into the kLibraryNotLoaded
  // message after the path.
  void* handle = platform::LoadLibraryOnce(path, why);
  if (handle == nullptr)
    throw ERuntimeError(kLibraryNotLoaded, "Error in loading DLL " + path + ": " + why);
  return MsmLibrary{Entry<MsmInitializeFn>(handle, path, "MSM_INITIALIZE"),
                    Entry<MsmLogin2Fn>(handle, path, "MSM_LOGIN2"),
                    Entry<MsmDoFn>(handle, path, "MSM_DO"),
                    Entry<MsmLogoutFn>(handle, path, "MSM_LOGOUT"),
                    Entry<MsmRundownFn>(handle, path, "MSM_RUNDOWN")};
}

std::optional<int32_t> MsmInitializeAndLogin(const std::string& connection) {
  const std::vector<std::string> fields = SplitFields(connection, '~');
  // Only fields 1 to 3 are used: "MSM~server~user~uci" gives server, user and uci, and field 0 is
  // skipped. These are read before the library is loaded, so a string with fewer than four fields
  // raises kMissingField and no MSM call is made.
  const std::string a = FieldAt(fields, 1), b = FieldAt(fields, 2), c = FieldAt(fields, 3);
  const MsmLibrary& lib = LoadMsmLibrary();
  // A nonzero result from MSM_INITIALIZE gives an empty optional and no login is tried. The access
  // word below is only read when a login will follow.
  if (lib.initialize() != 0) return std::nullopt;
  const std::string access_word = BridgeSetting("AccessWord");
  return lib.login2(a.c_str(), kLoginPort, b.c_str(), c.c_str(), access_word.c_str(),
                    kLoginTimeoutSeconds, kLoginFlags, kLoginOptions);
}

int32_t MsmDo(int32_t handle, const std::string& entry, const std::string* argument,
              std::string& buffer) {
  const MsmLibrary& lib = LoadMsmLibrary();
  // When argument is null, a null pointer goes to MSM_DO. The buffer's current size is the reply
  // limit, so callers size the buffer before the call.
  return lib.run(handle, entry.c_str(), argument != nullptr ? argument->c_str() : nullptr,
                 buffer.data(), static_cast<int32_t>(buffer.size()));
}

std::string ReplyText(const std::string& buffer, const std::string& entry) {
  // The library writes a NUL-terminated reply into the buffer. For example, "1~Done" followed by
  // NUL and spaces gives "1~Done". A buffer with no NUL in it raises kInvalidArgument instead.
  const size_t end = buffer.find('\0');
  if (end == std::string::npos)
    throw ERuntimeError(kInvalidArgument, "The reply of " + entry + " does not end within its " +
                                              std::to_string(buffer.size()) + " characters");
  return buffer.substr(0, end);
}

// "a~~b~" gives {"a", "", "b", ""} and "" gives {""}, so the result holds at least one element.
std::vector<std::string> SplitFields(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t at = s.find(sep, start);
    if (at == std::string::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

std::string FieldAt(const std::vector<std::string>& fields, size_t i) {
  if (i >= fields.size()) throw ERuntimeError(kMissingField, "Subscript out of range");
  return fields[i];
}

}  // namespace orva::mumpsbridge
