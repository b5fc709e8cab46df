// The service-manager layer over systemd's D-Bus API.
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "setup/service_status.h"

namespace orva::setup {
namespace {

constexpr char kDestination[] = "org.freedesktop.systemd1";
constexpr char kManagerPath[] = "/org/freedesktop/systemd1";
constexpr char kManagerInterface[] = "org.freedesktop.systemd1.Manager";
constexpr char kUnitInterface[] = "org.freedesktop.systemd1.Unit";
// Bounds every call, so a manager that does not answer cannot hold up the
// installer for long.
constexpr uint64_t kCallTimeoutUsec = 10 * 1000 * 1000;

bool IsLocalMachine(const std::string& machine) {
  if (machine.empty() || machine == "." || machine == "localhost") return true;
  char host[256] = {};
  return gethostname(host, sizeof host - 1) == 0 && machine == host;
}

struct BusCloser {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};

// A string property of the unit object at path; "" when it cannot be read.
std::string UnitProperty(sd_bus* bus, const char* path, const char* name) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  char* value = nullptr;
  std::string result;
  if (sd_bus_get_property_string(bus, kDestination, path, kUnitInterface, name, &error, &value) >=
          0 &&
      value != nullptr)
    result = value;
  std::free(value);
  sd_bus_error_free(&error);
  return result;
}

class SystemdServiceManager final : public ServiceManager {
 public:
  UnitQuery QueryUnit(const std::string& machine, const std::string& unit) override {
    UnitQuery q;
    if (!IsLocalMachine(machine)) {
      q.error_code = EHOSTUNREACH;
      q.error_text = "No service manager is reachable on " + machine;
      return q;
    }
    sd_bus* raw = nullptr;
    const int r = sd_bus_open_system(&raw);
    if (r < 0) {
      q.error_code = -r;
      q.error_text = std::strerror(-r);
      return q;
    }
    std::unique_ptr<sd_bus, BusCloser> bus(raw);
    sd_bus_set_method_call_timeout(bus.get(), kCallTimeoutUsec);
    q.manager_opened = true;

    // LoadUnit also answers for units that exist but are not loaded now; a
    // unit without a file comes back with the load state "not-found".
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const char* path = nullptr;
    if (sd_bus_call_method(bus.get(), kDestination, kManagerPath, kManagerInterface, "LoadUnit",
                           &error, &reply, "s", unit.c_str()) >= 0 &&
        sd_bus_message_read(reply, "o", &path) >= 0 && path != nullptr) {
      const std::string load_state = UnitProperty(bus.get(), path, "LoadState");
      q.found = !load_state.empty() && load_state != "not-found";
      if (q.found) q.active_state = UnitProperty(bus.get(), path, "ActiveState");
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return q;
  }
};

}  // namespace

std::unique_ptr<ServiceManager> MakeSystemdServiceManager() {
  return std::make_unique<SystemdServiceManager>();
}

}  // namespace orva::setup
