// The service object of OrvaDataService: the control handlers that run
// between start and stop. The unit, its installation and the signals are in
// service_unit.h, service_install.h and stop_signals.h.
#ifndef ORVA_DATASERVICE_USERVICEMODULE_H_
#define ORVA_DATASERVICE_USERVICEMODULE_H_

#include "dataservice/fServerDataModule.h"

namespace orva::dataservice {

inline constexpr char kOrvaApplicationTitle[] = "Varnel Tessavo Data Service";

// The service object: its handlers reload the settings and keep the RPC
// server on.
class TOrvaData {
 public:
  explicit TOrvaData(TServerDataModule& module) : module_(module) {}
  TOrvaData(const TOrvaData&) = delete;
  TOrvaData& operator=(const TOrvaData&) = delete;

  // Reloads the settings and makes sure the RPC server is active.
  void ServiceStart(bool& started);
  // Each makes sure the RPC server is active; none switches it off.
  void ServicePause(bool& paused);
  void ServiceContinue(bool& continued);
  void ServiceStop(bool& stopped);

 private:
  TServerDataModule& module_;
};

}  // namespace orva::dataservice

#endif  // ORVA_DATASERVICE_USERVICEMODULE_H_
