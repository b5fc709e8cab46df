// Enter and exit traces of a method under its sender's class name; the exit
// is written also when the method fails.
#ifndef ORVA_EMIS_PLUGIN_SCOPED_METHOD_TRACE_H_
#define ORVA_EMIS_PLUGIN_SCOPED_METHOD_TRACE_H_

#include <string>
#include <string_view>

#include "common/uVrLogging.h"

namespace orva::emis::plugin {

using common::VarnelLog;

class ScopedMethodTrace {
 public:
  ScopedMethodTrace(std::string_view sender_class, std::string name)
      : sender_(sender_class), name_(std::move(name)) {
    VarnelLog().EnterMethod(sender_, name_);
  }
  ~ScopedMethodTrace() { VarnelLog().ExitMethod(sender_, name_); }
  ScopedMethodTrace(const ScopedMethodTrace&) = delete;
  ScopedMethodTrace& operator=(const ScopedMethodTrace&) = delete;

 private:
  std::string_view sender_;
  std::string name_;
};

}  // namespace orva::emis::plugin

#endif  // ORVA_EMIS_PLUGIN_SCOPED_METHOD_TRACE_H_
