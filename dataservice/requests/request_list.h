// The shared frame of the data service's extraction request lists: a locked
// list of open requests, each under a number of the list's own, counted
// from 1 and never reused.
#ifndef ORVA_DATASERVICE_REQUESTS_REQUEST_LIST_H_
#define ORVA_DATASERVICE_REQUESTS_REQUEST_LIST_H_

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/extraction_states.h"
#include "common/uVrLogging.h"
#include "platform/ansi.h"
#include "platform/automation/dispatch.h"
#include "platform/exception.h"

namespace orva::dataservice::requests {

// A request list's failures: an unknown number, a plug-in that cannot be
// reached or refuses the login. Clients read them as class "Exception", the
// class name they have always carried.
class ERequestListError : public platform::Exception {
 public:
  using Exception::Exception;
};

// A call to the plug-in while a request is released (from a destructor): its
// failure cannot reach a caller, so it becomes an error line of the log.
inline void CallOnRelease(automation::Dispatch& plugin, std::string_view member,
                          std::initializer_list<automation::Arg> args = {}) {
  try {
    plugin.Call(member, args);
  } catch (const std::exception& e) {
    common::VarnelLog().Error(std::string(member) + " failed on release", e.what());
  }
}

// Entry: a class with int32_t FInternalID and FExternalID and the plug-in
// object FPlugin, whose destructor releases the request and never throws.
template <class Entry>
class RequestList {
 public:
  RequestList() = default;
  RequestList(const RequestList&) = delete;
  RequestList& operator=(const RequestList&) = delete;
  // Releases the entries from the last to the first.
  ~RequestList() { Clear(); }

  // Held for the whole of each start, poll and cancel.
  std::mutex& lock() { return mu_; }

  // Precondition: lock() held. Null when no entry has that number.
  Entry* Find(int32_t id) const {
    for (const auto& e : entries_)
      if (e->FInternalID == id) return e.get();
    return nullptr;
  }

  // Precondition: lock() held. Numbers the entry and keeps it.
  int32_t Add(std::unique_ptr<Entry> entry) {
    ++request_count_;
    entry->FInternalID = request_count_;
    entries_.push_back(std::move(entry));
    return request_count_;
  }

  // Precondition: lock() held. Releases the entry and drops it.
  void Remove(Entry* entry) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->get() != entry) continue;
      std::unique_ptr<Entry> gone = std::move(*it);
      entries_.erase(it);
      return;  // gone releases the request here
    }
  }

  // Polls the plug-in with its own number; a failing poll is kFailed with
  // the failure's text. A final status (finished, failed or out of date) ends
  // the request, so it is delivered once. Raises not_found + id for an unknown
  // number. The status is the integer the plug-in and the client carry.
  int32_t Status(int32_t id, std::u16string& error_msg, const std::string& not_found) {
    std::lock_guard<std::mutex> guard(mu_);
    Entry* entry = Find(id);
    if (entry == nullptr) throw ERequestListError(not_found + std::to_string(id));
    int32_t status;
    try {
      Variant v_error(error_msg);
      status = entry->FPlugin
                   ->Call("ExternalDataStatus", {entry->FExternalID, automation::Arg::Ref(v_error)})
                   .AsInteger();
      error_msg = v_error.AsWide();
    } catch (const std::exception& e) {
      error_msg = platform::AnsiToWide(e.what());
      status = common::ToInt(common::ExtractionStatus::kFailed);
    }
    if (status == common::ToInt(common::ExtractionStatus::kFinished) ||
        status == common::ToInt(common::ExtractionStatus::kFailed) ||
        status == common::ToInt(common::ExtractionStatus::kOutOfDate))
      Remove(entry);
    return status;
  }

  // Cancels at the plug-in (a failure's text goes to error_msg) and ends the
  // request; an unknown number does nothing.
  void Cancel(int32_t id, std::u16string& error_msg) {
    std::lock_guard<std::mutex> guard(mu_);
    Entry* entry = Find(id);
    if (entry == nullptr) return;
    try {
      entry->FPlugin->Call("ExternalDataCancel", {entry->FExternalID});
    } catch (const std::exception& e) {
      error_msg = platform::AnsiToWide(e.what());
    }
    Remove(entry);
  }

  void Clear() {
    std::lock_guard<std::mutex> guard(mu_);
    while (!entries_.empty()) {
      std::unique_ptr<Entry> last = std::move(entries_.back());
      entries_.pop_back();
    }
  }

 private:
  std::mutex mu_;
  std::vector<std::unique_ptr<Entry>> entries_;
  int32_t request_count_ = 0;  // the last number handed out
};

}  // namespace orva::dataservice::requests

#endif  // ORVA_DATASERVICE_REQUESTS_REQUEST_LIST_H_
