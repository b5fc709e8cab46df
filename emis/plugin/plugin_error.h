// The failure of the EMIS plug-in's own checks and steps; driver and binding
// failures keep their own types.
#ifndef ORVA_EMIS_PLUGIN_PLUGIN_ERROR_H_
#define ORVA_EMIS_PLUGIN_PLUGIN_ERROR_H_

#include <string>

#include "platform/vocabulary/exception.h"

namespace orva::emis::plugin {

class EEMISPluginError : public platform::Exception {
 public:
  using platform::Exception::Exception;
  virtual std::string ClassName() const { return "EEMISPluginError"; }
};

}  // namespace orva::emis::plugin

#endif  // ORVA_EMIS_PLUGIN_PLUGIN_ERROR_H_
