// The bridge's side of the MSM client library: the library loaded on first
// use from the path in the bridge settings, and the calls with their text
// conversions and reply buffers.
#ifndef ORVA_MUMPSBRIDGE_MSM_CLIENT_H_
#define ORVA_MUMPSBRIDGE_MSM_CLIENT_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mumpsbridge/msm_api.h"

namespace orva::mumpsbridge {

// The bridge settings file, in the Windows directory:
//   [MSM] ClientLibrary=<path of the MSM client library>
//         AccessWord=<the access word of the MSM login>
inline constexpr char kBridgeSettingsFile[] = "hbwfunctions.ini";

struct MsmLibrary {
  MsmInitializeFn initialize;
  MsmLogin2Fn login2;
  MsmDoFn run;
  MsmLogoutFn logout;
  MsmRundownFn rundown;
};

// The library named by the settings, loaded once per path. Raises
// ERuntimeError when it is not configured, cannot be loaded or lacks an entry.
MsmLibrary LoadMsmLibrary();

// MSM_INITIALIZE, then MSM_LOGIN2 with fields 1 to 3 of the connection
// string, the fixed arguments and the configured access word. Empty when the
// library would not initialise (no login was tried). Raises ERuntimeError
// when the connection string has fewer than four "~" fields.
std::optional<int32_t> MsmInitializeAndLogin(const std::string& connection);

// MSM_DO into buffer, whose size is the reply size the library is given.
// A null argument passes no argument text.
int32_t MsmDo(int32_t handle, const std::string& entry, const std::string* argument,
              std::string& buffer);

// The reply in buffer: the text before its first NUL. A buffer without NUL
// is refused with ERuntimeError rather than read past its end.
std::string ReplyText(const std::string& buffer, const std::string& entry);

// Pieces of s between every sep; an empty piece counts, at the end too.
std::vector<std::string> SplitFields(const std::string& s, char sep);
// Field i of s split at sep; ERuntimeError (missing field) when there is none.
std::string FieldAt(const std::vector<std::string>& fields, size_t i);

}  // namespace orva::mumpsbridge

#endif  // ORVA_MUMPSBRIDGE_MSM_CLIENT_H_
