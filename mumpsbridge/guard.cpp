#include "mumpsbridge/guard.h"

#include <exception>

#include "mumpsbridge/runtime_error.h"

namespace orva::mumpsbridge {

bool GuardRuntime(const ErrorLogger& log, const std::string& label,
                  const std::function<void()>& body) {
  std::string number, text;
  try {
    body();
    return true;
  } catch (const EErrorLogFailure&) {
    throw;
  } catch (const ERuntimeError& e) {
    number = std::to_string(e.number());
    text = e.what();
  } catch (const std::exception& e) {
    number = std::to_string(kGeneralFailure);
    text = e.what();
  }
  // Logged outside the handler, so that a failing log is not taken for a
  // failure of the body.
  log(label, number, text);
  return false;
}

}  // namespace orva::mumpsbridge
