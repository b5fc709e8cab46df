// The automation layer: late-bound objects created by ProgID from local
// server programs or in-process libraries registered in the registry
// stand-in.
#ifndef ORVA_PLATFORM_AUTOMATION_AUTOMATION_H_
#define ORVA_PLATFORM_AUTOMATION_AUTOMATION_H_

#include "platform/automation/class_registry.h"
#include "platform/automation/create_object.h"
#include "platform/automation/dispatch.h"

#endif  // ORVA_PLATFORM_AUTOMATION_AUTOMATION_H_
