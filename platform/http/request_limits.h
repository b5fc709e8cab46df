// What the HTTP server reads of a request at most beside its body, whose
// size and read time the server's owner sets (HttpServer::set_limits). A
// longer head is refused, never read whole.
#ifndef ORVA_PLATFORM_HTTP_REQUEST_LIMITS_H_
#define ORVA_PLATFORM_HTTP_REQUEST_LIMITS_H_

#include <cstddef>

namespace orva::http {

// A request's head: its request line and header fields.
inline constexpr size_t kRequestHeadLimit = 64 * 1024;

}  // namespace orva::http

#endif  // ORVA_PLATFORM_HTTP_REQUEST_LIMITS_H_
