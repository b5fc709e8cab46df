// The failure of the data-access layer: a driver, database or pool error,
// carrying the database's own message.
#ifndef ORVA_DATA_DATA_ERROR_H_
#define ORVA_DATA_DATA_ERROR_H_

#include <stdexcept>
#include <string>

#include "platform/exception.h"

namespace orva::data {

class EDatabaseError : public platform::Exception {
 public:
  explicit EDatabaseError(const std::string& message, std::string sqlstate = {},
                          bool connection_lost = false)
      : Exception(message),
        sqlstate_(std::move(sqlstate)),
        connection_lost_(connection_lost) {}

  // The five-character state of ODBC drivers ("08S01"); empty when the driver has none.
  const std::string& sqlstate() const { return sqlstate_; }
  // True when the link to the server is gone: the connection is not reused.
  bool connection_lost() const { return connection_lost_; }

 private:
  std::string sqlstate_;
  bool connection_lost_;
};

}  // namespace orva::data

#endif  // ORVA_DATA_DATA_ERROR_H_
