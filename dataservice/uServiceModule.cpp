/*
 * Service control handlers: start reloads the settings, and each handler, start included, then
 * makes sure the RPC server is active without changing its flag argument.
 */
#include "dataservice/uServiceModule.h"

namespace orva::dataservice {

void TOrvaData::ServiceStart(bool& started) {
  module_.LoadSettings();
  module_.EnsureServerActive();
  (void)started;  // stays true
}

void TOrvaData::ServicePause(bool& paused) {
  module_.EnsureServerActive();
  (void)paused;
}

void TOrvaData::ServiceContinue(bool& continued) {
  module_.EnsureServerActive();
  (void)continued;
}

void TOrvaData::ServiceStop(bool& stopped) {
  module_.EnsureServerActive();
  (void)stopped;
}

}  // namespace orva::dataservice
