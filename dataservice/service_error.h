// The data service's own failures: bad settings, refused or malformed calls,
// files it cannot write. Clients read them as class "Exception", the class
// name they have always carried, so no ClassName() of their own.
#ifndef ORVA_DATASERVICE_SERVICE_ERROR_H_
#define ORVA_DATASERVICE_SERVICE_ERROR_H_

#include "platform/vocabulary/exception.h"

namespace orva::dataservice {

class EDataServiceError : public platform::Exception {
 public:
  using Exception::Exception;
};

}  // namespace orva::dataservice

#endif  // ORVA_DATASERVICE_SERVICE_ERROR_H_
