// The automation object of the bespoke plug-in, VrBespokeCOMServer.VrBespokeDataIF:
// every member forwards to the process-wide driver.
#ifndef ORVA_BESPOKE_ULIBBESPOKEDATA_H_
#define ORVA_BESPOKE_ULIBBESPOKEDATA_H_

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

}  // namespace orva::bespoke

#endif  // ORVA_BESPOKE_ULIBBESPOKEDATA_H_
