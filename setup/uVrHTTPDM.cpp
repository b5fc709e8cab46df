#include "setup/uVrHTTPDM.h"

namespace orva::setup {

TDMHTTP::TDMHTTP() = default;
TDMHTTP::~TDMHTTP() = default;

}  // namespace orva::setup
