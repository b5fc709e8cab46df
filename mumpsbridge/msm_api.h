// The C entry points of the MSM client library, as the bridge calls them.
// Texts are NUL-terminated ANSI (Windows-1252) strings.
#ifndef ORVA_MUMPSBRIDGE_MSM_API_H_
#define ORVA_MUMPSBRIDGE_MSM_API_H_

#include <cstdint>

extern "C" {

// 0 when the library is ready for a login.
int32_t MSM_INITIALIZE(void);
// A session handle; 10000 or more is a refused login.
int32_t MSM_LOGIN2(const char* server, int32_t port, const char* user, const char* uci,
                   const char* access_word, int32_t timeout, int32_t flags, const char* options);
// Runs entry with argument (may be null). 0 = done: the reply, NUL-terminated,
// stands in the first reply_size bytes of reply.
int32_t MSM_DO(int32_t handle, const char* entry, const char* argument, char* reply,
               int32_t reply_size);
// 0 when the session was closed.
int32_t MSM_LOGOUT(int32_t handle);
void MSM_RUNDOWN(void);
}

namespace orva::mumpsbridge {

using MsmInitializeFn = decltype(&MSM_INITIALIZE);
using MsmLogin2Fn = decltype(&MSM_LOGIN2);
using MsmDoFn = decltype(&MSM_DO);
using MsmLogoutFn = decltype(&MSM_LOGOUT);
using MsmRundownFn = decltype(&MSM_RUNDOWN);

// Handles from MSM_LOGIN2 at or above this value are refusals.
inline constexpr int32_t kFirstFailedHandle = 10000;

}  // namespace orva::mumpsbridge

#endif  // ORVA_MUMPSBRIDGE_MSM_API_H_
