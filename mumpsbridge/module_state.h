// The state that every mumps and restore object of one thread shares: the
// MSM session and the extract last started on that thread.
#ifndef ORVA_MUMPSBRIDGE_MODULE_STATE_H_
#define ORVA_MUMPSBRIDGE_MODULE_STATE_H_

#include <cstdint>
#include <string>

namespace orva::mumpsbridge {

struct ModuleState {
  int32_t handle = 0;         // set by every login, also a refused one
  std::string output_folder;  // ends in "/" once Login has run
  std::string routine;        // the EXTRACT Proc of the last start
  std::string file_name;      // "<GUID>.bdx" of the last start that passed its checks
  std::string guid;           // GUID of the last start
};

// This thread's copy.
inline ModuleState& Module() {
  thread_local ModuleState state;
  return state;
}

}  // namespace orva::mumpsbridge

#endif  // ORVA_MUMPSBRIDGE_MODULE_STATE_H_
