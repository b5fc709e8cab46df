// The in-process server library "hbwfunctions": its classes mumps and restore.
#include <memory>
#include <vector>

#include "mumpsbridge/mumps.h"
#include "mumpsbridge/restore.h"
#include "platform/automation/inproc_server.h"

namespace {

// Each entry gives a program id, a class id, a class name and a factory that makes a new shared
// object for each creation.
std::vector<orva::automation::ServerClass> Classes() {
  return {{"hbwfunctions.mumps", "{08B55661-F398-4DC7-BB1F-38EFE077B24F}", "mumps",
           [] { return std::make_shared<orva::mumpsbridge::mumps>(); }},
          {"hbwfunctions.restore", "{8A5404C7-AAB7-41CE-9802-62D0EB081764}", "restore",
           [] { return std::make_shared<orva::mumpsbridge::restore>(); }}};
}

}  // namespace

// The library test expects only the three OrvaDll entry points to be exported.
ORVA_INPROC_SERVER(Classes)
