// The failure of the EMIS plug-in's own checks and steps; driver and binding
// failures keep their own types.
#ifndef ORVA_EMIS_PLUGIN_PLUGIN_ERROR_H_
#define ORVA_EMIS_PLUGIN_PLUGIN_ERROR_H_

#include <stdexcept>
#include <string>

namespace orva::emis::plugin {

class EEMISPluginError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  virtual std::string ClassName() const { return "EEMISPluginError"; }
};

}  // namespace orva::emis::plugin

#endif  // ORVA_EMIS_PLUGIN_PLUGIN_ERROR_H_
