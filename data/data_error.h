// The failure of the data-access layer: a driver, database or pool error,
// carrying the database's own message.
#ifndef ORVA_DATA_DATA_ERROR_H_
#define ORVA_DATA_DATA_ERROR_H_

#include <stdexcept>
#include <string>

#include "platform/vocabulary/exception.h"

namespace orva::data {

class EDatabaseError : public platform::Exception {
 public:
  explicit EDatabaseError(const std::string& message, std::string sqlstate = {},
                          bool connection_lost = false)
      : Exception(message), sqlstate_(std::move(sqlstate)), connection_lost_(connection_lost) {}

  // The five-character state of ODBC drivers ("08S01"); empty when the driver has none.
  const std::string& sqlstate() const { return sqlstate_; }
  // True when the link to the server is gone: the connection is not reused.
  bool connection_lost() const { return connection_lost_; }

 private:
  std::string sqlstate_;
  bool connection_lost_;
};

// A parameter's value the database cannot take as it stands; what() is
// "Parameter <name> <reason>", so that a caller that knows which field the
// parameter stands for can name that instead.
class EParameterError : public EDatabaseError {
 public:
  EParameterError(std::string parameter, std::string reason)
      : EDatabaseError("Parameter " + parameter + " " + reason),
        parameter_(std::move(parameter)),
        reason_(std::move(reason)) {}

  const std::string& parameter() const { return parameter_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string parameter_;
  std::string reason_;
};

}  // namespace orva::data

#endif  // ORVA_DATA_DATA_ERROR_H_
