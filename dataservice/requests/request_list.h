// The shared frame of the data service's extraction request lists: a locked
// list of open requests, each under a number of the list's own, counted
// from 1 and never reused.
#ifndef ORVA_DATASERVICE_REQUESTS_REQUEST_LIST_H_
#define ORVA_DATASERVICE_REQUESTS_REQUEST_LIST_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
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
#include "platform/automation/create_object.h"
#include "platform/automation/dispatch.h"
#include "platform/concurrency/call_context.h"
#include "platform/concurrency/wait_deadline.h"
#include "platform/text/ansi.h"
#include "platform/vocabulary/exception.h"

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

// [Server] PluginWaitSeconds when the settings name none: a long
// coded-record load fits in it.
inline constexpr int32_t kDefaultPluginWaitSeconds = 120;

// The lock a request list holds for the whole of each start, poll and
// cancel. Taking it waits at most a given time on an env's clock, and not at
// all once the calling thread's call is cancelled (its client has gone).
class ListLock {
 public:
  // Takes the lock; false when wait passed first on env's clock. Raises
  // platform::ECallAbandoned when the thread's call is or becomes cancelled.
  bool TryTakeFor(std::chrono::milliseconds wait, platform::Env& env) {
    const std::shared_ptr<platform::CancelToken> token = platform::CurrentCancelToken();
    // Outside mu_: the cancelling thread runs the wake under the token's lock.
    platform::CancelToken::Registration wake = platform::CancelToken::OnCancel(
        token,
        [this] {
          std::lock_guard<std::mutex> guard(mu_);
          cv_.notify_all();
        },
        platform::CancelToken::LastRun::kAwaited, platform::CancelToken::Blocks::kNever);
    bool passed = false;  // under mu_
    bool free;
    {
      // Ended outside mu_, which its action takes.
      platform::WaitDeadline deadline(env, wait, [this, &passed] {
        std::lock_guard<std::mutex> guard(mu_);
        passed = true;
        cv_.notify_all();
      });
      std::unique_lock<std::mutex> guard(mu_);
      cv_.wait(guard, [&] { return !held_ || passed || (token && token->Cancelled()); });
      free = !held_ && !(token && token->Cancelled());
      if (free) held_ = true;
    }
    if (token) token->ThrowIfCancelled();
    return free;
  }
  void Take() {
    std::unique_lock<std::mutex> guard(mu_);
    cv_.wait(guard, [&] { return !held_; });
    held_ = true;
  }
  void Give() {
    {
      std::lock_guard<std::mutex> guard(mu_);
      held_ = false;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;
};

// Entry: a class with int32_t FInternalID and FExternalID and the plug-in
// object FPlugin, whose destructor releases the request and never throws.
//
// The list's waits (for the list, for each answer of a plug-in) pass on the
// clock of its env, its owner's, which the plug-in calls made under the
// list's lock take as their call's env.
template <class Entry>
class RequestList {
 public:
  // env outlives the list.
  explicit RequestList(platform::Env& env) : env_(env) {}
  RequestList(const RequestList&) = delete;
  RequestList& operator=(const RequestList&) = delete;
  // Releases the entries from the last to the first.
  ~RequestList() { Clear(); }

  // How long a call waits for the list and for each answer of a plug-in
  // ([Server] PluginWaitSeconds).
  void SetPluginWait(std::chrono::seconds wait) { plugin_wait_s_ = wait.count(); }

  // The list held by one call, with the plug-in calls it makes bounded by
  // the plug-in wait. Raises, naming who (the request), when the list is not
  // free within the wait, and platform::ECallAbandoned when the call's
  // client goes meanwhile.
  class Hold {
   public:
    Hold(RequestList& list, const std::string& who)
        : list_(list), bound_(list.PluginWait(), list.PluginWaitText(), list.env_) {
      if (!list_.lock_.TryTakeFor(list.PluginWait(), list.env_))
        throw ERequestListError(who + " waited more than " + list.PluginWaitText() +
                                " for the plug-in calls of other requests to end");
    }
    ~Hold() { list_.lock_.Give(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    RequestList& list_;
    automation::CallWaitScope bound_;
  };

  // Precondition: a Hold of this list. Null when no entry has that number.
  Entry* Find(int32_t id) const {
    for (const auto& e : entries_)
      if (e->FInternalID == id) return e.get();
    return nullptr;
  }

  // Precondition: a Hold of this list. Numbers the entry and keeps it.
  int32_t Add(std::unique_ptr<Entry> entry) {
    ++request_count_;
    entry->FInternalID = request_count_;
    entries_.push_back(std::move(entry));
    return request_count_;
  }

  // Precondition: a Hold of this list. Releases the entry and drops it.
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
  // who: how the request is named in a wait's failure.
  int32_t Status(int32_t id, std::u16string& error_msg, const std::string& not_found,
                 const std::string& who) {
    Hold hold(*this, who);
    Entry* entry = Find(id);
    if (entry == nullptr) throw ERequestListError(not_found + std::to_string(id));
    int32_t status;
    try {
      Variant v_error(error_msg);
      status = entry->FPlugin
                   ->Call("ExternalDataStatus", {entry->FExternalID, automation::Arg::Ref(v_error)})
                   .AsInteger();
      error_msg = v_error.AsWide();
    } catch (const platform::ECallAbandoned&) {
      throw;  // the poll is given up, not the request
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
  void Cancel(int32_t id, std::u16string& error_msg, const std::string& who) {
    Hold hold(*this, who);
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
    lock_.Take();
    {
      automation::CallWaitScope bound(PluginWait(), PluginWaitText(), env_);
      while (!entries_.empty()) {
        std::unique_ptr<Entry> last = std::move(entries_.back());
        entries_.pop_back();
      }
    }
    lock_.Give();
  }

 private:
  std::chrono::milliseconds PluginWait() const {
    return std::chrono::seconds(plugin_wait_s_.load());
  }
  std::string PluginWaitText() const {
    return "[Server] PluginWaitSeconds (" + std::to_string(plugin_wait_s_.load()) + " s)";
  }

  platform::Env& env_;
  ListLock lock_;
  std::atomic<int64_t> plugin_wait_s_{kDefaultPluginWaitSeconds};
  std::vector<std::unique_ptr<Entry>> entries_;
  int32_t request_count_ = 0;  // the last number handed out
};

}  // namespace orva::dataservice::requests

#endif  // ORVA_DATASERVICE_REQUESTS_REQUEST_LIST_H_
