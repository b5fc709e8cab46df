// Runtime failures of a bridge method become one line of the error log.
#ifndef ORVA_MUMPSBRIDGE_GUARD_H_
#define ORVA_MUMPSBRIDGE_GUARD_H_

#include <functional>
#include <string>

namespace orva::mumpsbridge {

// Writes one error-log line: label, error number text, error text.
using ErrorLogger = std::function<void(const std::string&, const std::string&, const std::string&)>;

// Runs body. A failure inside it is logged through log under label with its
// error number and text, and the result is false. A failure to write the
// error log (EErrorLogFailure) passes to the caller.
bool GuardRuntime(const ErrorLogger& log, const std::string& label,
                  const std::function<void()>& body);

}  // namespace orva::mumpsbridge

#endif  // ORVA_MUMPSBRIDGE_GUARD_H_
