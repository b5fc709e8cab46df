// Service states from the service manager. The manager is reached through a
// layer: systemd over its D-Bus API in production, a fake in tests.
#ifndef ORVA_SETUP_SERVICE_STATUS_H_
#define ORVA_SETUP_SERVICE_STATUS_H_

#include <memory>
#include <string>

namespace orva::setup {

// The states GetServiceStatus answers (0: unknown or not installed).
enum ServiceState : int {
  kServiceUnknown = 0,
  kServiceStopped = 1,
  kServiceStartPending = 2,
  kServiceStopPending = 3,
  kServiceRunning = 4,
  kServiceContinuePending = 5,
  kServicePausePending = 6,
  kServicePaused = 7,
};

// What the manager says about one unit.
struct UnitQuery {
  bool manager_opened = false;
  int error_code = 0;        // when the manager could not be opened (an errno value)
  std::string error_text;    // the same, as text
  bool found = false;        // the unit is known to the manager
  std::string active_state;  // the manager's own state word ("active", "inactive", ...)
};

class ServiceManager {
 public:
  virtual ~ServiceManager() = default;
  // machine "" is the local computer. Never raises for a missing unit or
  // manager; those are answered in the result.
  virtual UnitQuery QueryUnit(const std::string& machine, const std::string& unit) = 0;
};

// The systemd layer (the system bus, or $DBUS_SYSTEM_BUS_ADDRESS).
std::unique_ptr<ServiceManager> MakeSystemdServiceManager();

// The layer in use; systemd unless replaced. Pass nullptr to go back to it.
ServiceManager& CurrentServiceManager();
void SetServiceManager(std::unique_ptr<ServiceManager> manager);

// The unit name for a service name: ".service" added when the name has no
// unit-type suffix.
std::string UnitNameFor(const std::string& service_name);

// The state for a manager's state word: inactive, failed and maintenance 1,
// activating 2, deactivating 3, active 4, reloading and refreshing 5, any
// other word 0.
int StateFromActiveState(const std::string& active_state);

// The service's current state on machine ("" local), or 0 when the service
// is not known or cannot be queried. When the manager cannot be opened,
// error_code := its error and status_text := "Unable to get service status. "
// + its text; otherwise status_text := the text for the state and error_code
// is left as it was.
int GetServiceStatus(const std::string& machine, const std::string& service,
                     std::string& status_text, int& error_code);

// "Service stopped" ... "Service paused"; "Service status unknown" for 0 and
// any other number.
std::string ServiceStatusText(int state);

}  // namespace orva::setup

#endif  // ORVA_SETUP_SERVICE_STATUS_H_
