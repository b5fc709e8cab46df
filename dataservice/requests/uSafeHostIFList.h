// The open host-interface extraction requests of the data service: each
// request drives a plug-in object created by ProgID, under a number of the
// list's own that the client polls and cancels by.
#ifndef ORVA_DATASERVICE_REQUESTS_USAFEHOSTIFLIST_H_
#define ORVA_DATASERVICE_REQUESTS_USAFEHOSTIFLIST_H_

#include <chrono>
#include <cstdint>
#include <string>

#include "dataservice/requests/request_list.h"
#include "platform/automation/dispatch.h"

namespace orva::dataservice::requests {

// One open request. Destroying it releases the plug-in: a cancel when the
// plug-in accepted the request, then Logout; failures are ignored.
class THostIF {
 public:
  THostIF() = default;
  THostIF(const THostIF&) = delete;
  THostIF& operator=(const THostIF&) = delete;
  ~THostIF();

  int32_t FInternalID = 0;  // the number handed to the client
  int32_t FExternalID = 0;  // the number the plug-in gave the request
  automation::DispatchPtr FPlugin;
};

// Safe to call from any thread; the list's lock is held for the whole of
// each call, plug-in calls included, so requests are served one at a time.
// A call waits for the list, and for each answer of a plug-in, at most the
// plug-in wait (a plug-in that does not answer in it is ended), and stops
// waiting once its client has gone.
class THostIFList {
 public:
  // env: where the list's waits pass; outlives the list.
  explicit THostIFList(platform::Env& env) : list_(env) {}
  // Releases every open request (cancel, Logout), the last first.
  ~THostIFList() = default;

  // Creates the plug-in of prog_id, logs it in and hands it the request.
  // Returns the new number, or -1 when the plug-in refused the request.
  // Raises "Error logging onto Host IF (<prog_id>)\r\n<reason>".
  int32_t NewRequest(const std::string& alias, const std::string& login,
                     const std::string& password, const std::string& data_name,
                     const std::string& prog_id, const std::u16string& request);
  // Polls the plug-in. A final status (1, 2, 3) ends the request; a failing
  // poll is status 2 with its text. Raises "Cannot find LV interface for ID: <id>".
  int32_t RequestStatus(int32_t id, std::u16string& error_msg);
  // Cancels and ends the request; an unknown number does nothing.
  void CancelRequest(int32_t id, std::u16string& error_msg);
  // How long a call waits for the list and for each answer of its plug-in.
  void SetPluginWait(std::chrono::seconds wait) { list_.SetPluginWait(wait); }

 private:
  RequestList<THostIF> list_;
};

}  // namespace orva::dataservice::requests

#endif  // ORVA_DATASERVICE_REQUESTS_USAFEHOSTIFLIST_H_
