// Registration of automation classes in the registry stand-in, under
// HKEY_CLASSES_ROOT: ProgID -> class id -> local server program or
// in-process library, with the threading model and instancing.
#ifndef ORVA_PLATFORM_AUTOMATION_CLASS_REGISTRY_H_
#define ORVA_PLATFORM_AUTOMATION_CLASS_REGISTRY_H_

#include <string>
#include <string_view>

namespace orva::automation {

struct ClassRegistration {
  std::string prog_id;
  std::string class_id;
  std::string description;
  std::string local_server;   // program path; empty for a library class
  std::string inproc_server;  // library path; empty for a program class
  std::string threading_model = "Apartment";
  std::string instancing = "Single";  // local servers: one process per object
};

// Precondition: exactly one of local_server and inproc_server is set.
void RegisterClass(const ClassRegistration& reg);
// Removes the ProgID and class id keys; missing keys are no error.
void UnregisterClass(std::string_view prog_id, std::string_view class_id);

// Raises EOleException "Invalid class string" for an unknown ProgID and
// "Class not registered" when the class id has no server.
ClassRegistration LookupClass(std::string_view prog_id);

// Loads an in-process server library and has it register (or unregister)
// its classes under its own path, made absolute (a relative path is taken
// from the current folder). Raises EOleException on failure.
void RegisterServerLibrary(const std::string& path);
void UnregisterServerLibrary(const std::string& path);

}  // namespace orva::automation

#endif  // ORVA_PLATFORM_AUTOMATION_CLASS_REGISTRY_H_
