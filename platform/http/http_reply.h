// An HTTP reply as the server sends it and the client channel receives it.
#ifndef ORVA_PLATFORM_HTTP_HTTP_REPLY_H_
#define ORVA_PLATFORM_HTTP_HTTP_REPLY_H_

#include <string>

namespace orva::http {

struct HttpReply {
  int status = 200;
  std::string content_type;
  std::string body;
};

}  // namespace orva::http

#endif  // ORVA_PLATFORM_HTTP_HTTP_REPLY_H_
