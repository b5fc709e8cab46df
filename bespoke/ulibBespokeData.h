// The automation object of the bespoke plug-in, VrBespokeCOMServer.VrBespokeDataIF:
// every member forwards to the process-wide driver.
#ifndef ORVA_BESPOKE_ULIBBESPOKEDATA_H_
#define ORVA_BESPOKE_ULIBBESPOKEDATA_H_

#include <exception>
#include <string>

#include "platform/automation/auto_object.h"
#include "platform/automation/local_server.h"

namespace orva::bespoke {

class TBespokeDataDLL;

inline constexpr char kBespokeProgID[] = "VrBespokeCOMServer.VrBespokeDataIF";
inline constexpr char kBespokeClassID[] = "{3515F4C7-891E-4D19-8562-89DC0303A200}";

class TVrBespokeDataIF : public automation::AutoObject {
 public:
  // Precondition: driver outlives the object.
  explicit TVrBespokeDataIF(TBespokeDataDLL& driver);
};

// The server class, its objects on the process-wide driver.
automation::ServerClass BespokeServerClass();

// What the program shows when its log cannot start: "Error starting
// VarnelLog " + the error's class name (without namespaces) + "." + message.
std::string LogStartErrorText(const std::exception& e);

}  // namespace orva::bespoke

#endif  // ORVA_BESPOKE_ULIBBESPOKEDATA_H_
