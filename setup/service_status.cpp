/*
 * Answers a service's state through a replaceable service-manager layer kept in a function-local
 * static. CurrentServiceManager creates the systemd layer on first use, and again after
 * SetServiceManager(nullptr). GetServiceStatus turns the service name into a unit name, queries
 * the layer, maps the manager's state word to a ServiceState and produces the matching text. A
 * manager that cannot be opened is reported through error_code and status_text, not raised.
 */
#include "setup/service_status.h"

#include <array>
#include <string_view>

namespace orva::setup {
namespace {

std::unique_ptr<ServiceManager>& InstalledManager() {
  static std::unique_ptr<ServiceManager> manager;
  return manager;
}

}  // namespace

ServiceManager& CurrentServiceManager() {
  std::unique_ptr<ServiceManager>& manager = InstalledManager();
  // This is also where SetServiceManager(nullptr) leads back to systemd.
  if (!manager) manager = MakeSystemdServiceManager();
  return *manager;
}

void SetServiceManager(std::unique_ptr<ServiceManager> manager) {
  // The previous layer is destroyed here, so references returned earlier by CurrentServiceManager
  // no longer point to a live layer.
  InstalledManager() = std::move(manager);
}

std::string UnitNameFor(const std::string& service_name) {
  static constexpr std::array<std::string_view, 11> kUnitTypes = {
      ".service", ".socket", ".target", ".device", ".mount", ".automount",
      ".swap",    ".timer",  ".path",   ".slice",  ".scope"};
  // The size must be strictly greater, so a bare suffix still gets ".service" appended: ".service"
  // becomes ".service.service", "" becomes ".service", and "my.app" becomes "my.app.service"
  // because ".app" is not a type.
  for (std::string_view suffix : kUnitTypes)
    if (service_name.size() > suffix.size() && service_name.ends_with(suffix)) return service_name;
  return service_name + ".service";
}

// Comparisons are exact and case-sensitive, so "Active" gives 0.
int StateFromActiveState(const std::string& active_state) {
  // "maintenance" is a stopped unit whose resources are being cleaned up,
  // "refreshing" a running one being updated in place.
  if (active_state == "inactive" || active_state == "failed" || active_state == "maintenance")
    return kServiceStopped;
  if (active_state == "activating") return kServiceStartPending;
  if (active_state == "deactivating") return kServiceStopPending;
  if (active_state == "active") return kServiceRunning;
  if (active_state == "reloading" || active_state == "refreshing") return kServiceContinuePending;
  return kServiceUnknown;
}

std::string ServiceStatusText(int state) {
  switch (state) {
    case kServiceStopped:
      return "Service stopped";
    case kServiceStartPending:
      return "Service starting";
    case kServiceStopPending:
      return "Service stopping";
    case kServiceRunning:
      return "Service running";
    case kServiceContinuePending:
      return "Service resuming";
    case kServicePausePending:
      return "Service pausing";
    case kServicePaused:
      return "Service paused";
    default:
      return "Service status unknown";
  }
}

int GetServiceStatus(const std::string& machine, const std::string& service,
                     std::string& status_text, int& error_code) {
  // Exceptions from QueryUnit are not caught here; they reach the caller.
  const UnitQuery q = CurrentServiceManager().QueryUnit(machine, UnitNameFor(service));
  if (!q.manager_opened) {
    error_code = q.error_code;
    status_text = "Unable to get service status. " + q.error_text;
    return kServiceUnknown;
  }
  // A unit that is not found gives 0 whatever its active_state holds.
  const int state = q.found ? StateFromActiveState(q.active_state) : kServiceUnknown;
  status_text = ServiceStatusText(state);
  return state;
}

}  // namespace orva::setup
