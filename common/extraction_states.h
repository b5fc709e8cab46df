// The states both extraction plug-ins report and keep: the status a poll
// returns to the data service, the state of a plug-in's load of a result, and
// the state the EMIS API gives for a stored search. The integers are what the
// automation interfaces carry.
#ifndef ORVA_COMMON_EXTRACTION_STATES_H_
#define ORVA_COMMON_EXTRACTION_STATES_H_

#include <cstdint>
#include <type_traits>

namespace orva::common {

// The answer to a status poll.
enum class ExtractionStatus : int32_t {
  kRunning = 0,
  kFinished = 1,
  kFailed = 2,  // the poll's message says why
  kOutOfDate = 3,
};

// A plug-in's load of an extract into the reporting database.
enum class LoadState : int32_t {
  kIdle = 0,
  kLoading = 1,
  kLoaded = 2,
  kFailed = 3,
};

// The state of a stored search as the EMIS API reports it.
enum class EMISReportState : int32_t {
  kReady = 1,
  kQueued = 2,  // 2 and 3 both mean the search has not finished
  kRunning = 3,
  kOutOfDate = 4,
  kNotInstalled = 5,
};

// The integer a state travels as.
template <typename State>
requires std::is_enum_v<State>
constexpr int32_t ToInt(State state) {
  return static_cast<int32_t>(state);
}

}  // namespace orva::common

#endif  // ORVA_COMMON_EXTRACTION_STATES_H_
