// The failure of the bespoke plug-in: a refused request, an extract or packet
// that cannot be read, a load that failed. Its message is the text the
// caller sees.
#ifndef ORVA_BESPOKE_BESPOKE_ERROR_H_
#define ORVA_BESPOKE_BESPOKE_ERROR_H_

#include <string>

#include "platform/vocabulary/exception.h"

namespace orva::bespoke {

class EBespokeError : public platform::Exception {
 public:
  using platform::Exception::Exception;
  std::string ClassName() const override { return "EBespokeError"; }
};

}  // namespace orva::bespoke

#endif  // ORVA_BESPOKE_BESPOKE_ERROR_H_
