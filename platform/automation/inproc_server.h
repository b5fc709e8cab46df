// In-process automation servers: shared libraries loaded from their
// registered path, whose objects run on the caller's thread.
//
// A library exposes three functions with C linkage, written by
// ORVA_INPROC_SERVER(classes) in one of its source files, where classes is a
// function returning std::vector<orva::automation::ServerClass>:
//   OrvaDllGetClassObject(class_id, error, error_size) -> orva::automation::Dispatch*
//     a new object owned by the caller, or null with the reason in error;
//   OrvaDllRegisterServer() / OrvaDllUnregisterServer() -> 0 on success.
#ifndef ORVA_PLATFORM_AUTOMATION_INPROC_SERVER_H_
#define ORVA_PLATFORM_AUTOMATION_INPROC_SERVER_H_

#include <cstddef>
#include <vector>

#include "platform/automation/local_server.h"

namespace orva::automation::internal {

Dispatch* InprocCreate(const std::vector<ServerClass>& classes, const char* class_id, char* error,
                       size_t error_size);
// Registers the classes with the path of the library that holds `anchor`.
int InprocRegister(const std::vector<ServerClass>& classes, const void* anchor, bool add);

}  // namespace orva::automation::internal

#define ORVA_INPROC_SERVER(classes_fn)                                                          \
  extern "C" __attribute__((visibility("default"))) orva::automation::Dispatch*                 \
  OrvaDllGetClassObject(const char* class_id, char* error, size_t error_size) {                 \
    return orva::automation::internal::InprocCreate(classes_fn(), class_id, error, error_size); \
  }                                                                                             \
  extern "C" __attribute__((visibility("default"))) int OrvaDllRegisterServer() {               \
    return orva::automation::internal::InprocRegister(                                          \
        classes_fn(), reinterpret_cast<const void*>(&OrvaDllGetClassObject), true);             \
  }                                                                                             \
  extern "C" __attribute__((visibility("default"))) int OrvaDllUnregisterServer() {             \
    return orva::automation::internal::InprocRegister(                                          \
        classes_fn(), reinterpret_cast<const void*>(&OrvaDllGetClassObject), false);            \
  }

#endif  // ORVA_PLATFORM_AUTOMATION_INPROC_SERVER_H_
