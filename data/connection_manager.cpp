#include "data/connection_manager.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "data/data_error.h"
#include "data/statement_watch.h"
#include "platform/ansi.h"
#include "platform/env.h"

namespace orva::data {

namespace {

using Clock = std::chrono::steady_clock;

struct PooledEntry {
  std::string name;               // definition name as listed
  std::string connection_string;  // of the definition it was opened for
  std::unique_ptr<Connection> connection;
  Clock::time_point idle_since{};  // when it came back to the pool
};

constexpr std::chrono::milliseconds kDefaultMaxWait{30000};
// The longest a thread that drops connections for the pool waits for their
// closes; the rest end on side threads.
constexpr std::chrono::seconds kCloseWait{1};

std::string Quoted(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += ", ";
    out += "\"" + n + "\"";
  }
  return out;
}

// "30 seconds", "0.25 seconds".
std::string Seconds(std::chrono::milliseconds ms) {
  const auto n = ms.count();
  std::string text = std::to_string(n / 1000);
  if (n % 1000 != 0) {
    std::string frac = std::to_string(1000 + n % 1000).substr(1);
    while (frac.back() == '0') frac.pop_back();
    text += "." + frac;
  }
  return text + (n == 1000 ? " second" : " seconds");
}

}  // namespace

struct ConnectionManager::State {
  explicit State(Opener o) : opener(std::move(o)) {}

  Opener opener;
  mutable std::mutex mu;
  std::condition_variable released;  // a connection came back or was dropped
  std::condition_variable timer_cv;
  std::vector<ConnectionDefinition> definitions;
  std::list<PooledEntry> free;  // pooled, not in use
  int in_use = 0;
  int opening = 0;          // connections being opened outside the lock
  int waiting = 0;          // takers waiting at the limit
  uint64_t generation = 0;  // bumped by ClearPool; older handles close on release
  int max_pool_size = 300;
  int pool_timeout_seconds = 60;
  int wait_interval_seconds = 1;
  std::chrono::milliseconds max_wait = kDefaultMaxWait;
  bool stopping = false;
  std::thread timer;

  int Total() const { return in_use + opening + static_cast<int>(free.size()); }

  // Precondition: mu held.
  const ConnectionDefinition* Find(std::string_view name) const {
    for (const auto& d : definitions) {
      if (platform::SameText(d.name, name)) return &d;
    }
    return nullptr;
  }
  // Precondition: mu held. Whether a connection opened for (name, cs) may
  // still serve that name.
  bool Current(const std::string& name, const std::string& cs) const {
    const ConnectionDefinition* d = Find(name);
    return d != nullptr && d->connection_string == cs;
  }

  // Called by the last holder of a handle.
  void Release(PooledEntry e, uint64_t gen) {
    std::unique_ptr<Connection> to_close;
    {
      std::lock_guard<std::mutex> lock(mu);
      --in_use;
      Connection& c = *e.connection;
      if (gen != generation || stopping || !c.Sound() || c.InTransaction() ||
          !Current(e.name, e.connection_string)) {
        to_close = std::move(e.connection);
      } else {
        e.idle_since = Clock::now();
        free.push_back(std::move(e));
      }
    }
    released.notify_all();
    CloseQuietly(std::move(to_close));
  }

  // A handle that gives the connection back through Release.
  std::shared_ptr<Connection> Handle(const std::shared_ptr<State>& self, PooledEntry e,
                                     uint64_t gen) {
    Connection* raw = e.connection.release();
    return std::shared_ptr<Connection>(
        raw,
        [self, name = std::move(e.name), cs = std::move(e.connection_string), gen](Connection* c) {
          self->Release(PooledEntry{name, cs, std::unique_ptr<Connection>(c), {}}, gen);
        });
  }

  static void CloseQuietly(std::unique_ptr<Connection> c) { CloseQuietly(c.get()); }
  static void CloseQuietly(Connection* c) {
    if (!c) return;
    try {
      c->Close();
    } catch (...) {
      // A connection that cannot close cleanly is dropped all the same.
    }
  }

  // Closes each connection on a side thread, as a close may wait on its
  // server (a rollback, a detach); waits at most wait for them all.
  static void CloseAll(std::list<PooledEntry>& entries, Clock::duration wait = kCloseWait) {
    if (entries.empty()) return;
    struct Pending {
      std::mutex mu;
      std::condition_variable done;
      size_t left = 0;
    };
    auto pending = std::make_shared<Pending>();
    pending->left = entries.size();
    auto closed = [pending] {
      std::lock_guard<std::mutex> lock(pending->mu);
      if (--pending->left == 0) pending->done.notify_all();
    };
    for (auto& e : entries) {
      platform::Env::Default().RunAside(
          [closed, c = std::shared_ptr<Connection>(std::move(e.connection))] {
            CloseQuietly(c.get());
            closed();
          },
          [closed, log = platform::Env::LogAs("The close of a pooled connection")](
              const std::string& what) {
            log(what);
            closed();
          });
    }
    entries.clear();
    std::unique_lock<std::mutex> lock(pending->mu);
    pending->done.wait_for(lock, wait, [&] { return pending->left == 0; });
  }

  void TimerLoop() {
    std::unique_lock<std::mutex> lock(mu);
    while (!stopping) {
      if (pool_timeout_seconds <= 0) {
        timer_cv.wait(lock);
        continue;
      }
      auto period = std::chrono::seconds(pool_timeout_seconds);
      if (timer_cv.wait_for(lock, period) == std::cv_status::timeout && !stopping) {
        std::list<PooledEntry> idle;
        idle.swap(free);
        lock.unlock();
        CloseAll(idle, Clock::duration::zero());  // the timer waits on no server
        released.notify_all();
        lock.lock();
      }
    }
  }
};

ConnectionManager::ConnectionManager()
    : ConnectionManager(
          [](const ConnectionDefinition& d) { return OpenConnection(d.connection_string); }) {}

ConnectionManager::ConnectionManager(Opener opener)
    : state_(std::make_shared<State>(std::move(opener))) {
  state_->timer = std::thread([s = state_.get()] { s->TimerLoop(); });
}

ConnectionManager::~ConnectionManager() {
  std::list<PooledEntry> idle;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->stopping = true;
    idle.swap(state_->free);
  }
  state_->timer_cv.notify_all();
  state_->released.notify_all();
  state_->timer.join();
  State::CloseAll(idle);
}

void ConnectionManager::ClearConnectionDefinitions() {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->definitions.clear();
}

void ConnectionManager::AddConnectionDefinition(ConnectionDefinition def) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->definitions.push_back(std::move(def));
}

std::vector<ConnectionDefinition> ConnectionManager::ConnectionDefinitions() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->definitions;
}

std::string ConnectionManager::DefaultConnectionName() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  for (const auto& d : state_->definitions) {
    if (d.is_default) return d.name;
  }
  return {};
}

std::shared_ptr<Connection> ConnectionManager::NewConnection(std::string_view name) {
  return NewConnections({std::string(name)}).front();
}

std::shared_ptr<Connection> ConnectionManager::NewDefaultConnection() {
  std::string name = DefaultConnectionName();
  if (name.empty()) throw EDatabaseError("No default connection is defined");
  return NewConnection(name);
}

std::vector<std::shared_ptr<Connection>> ConnectionManager::NewConnections(
    const std::vector<std::string>& names) {
  std::shared_ptr<State> s = state_;
  const size_t k = names.size();
  std::vector<std::shared_ptr<Connection>> handles;
  if (k == 0) return handles;
  std::unique_lock<std::mutex> lock(s->mu);
  const auto deadline = std::chrono::steady_clock::now() + s->max_wait;
  std::vector<ConnectionDefinition> defs(k);
  std::vector<PooledEntry> taken(k);
  std::vector<size_t> to_open;
  uint64_t gen = 0;
  for (;;) {
    // Looked up again after every wait: the list may have changed.
    for (size_t i = 0; i < k; ++i) {
      const ConnectionDefinition* d = s->Find(names[i]);
      if (d == nullptr) {
        throw EDatabaseError("Connection \"" + names[i] + "\" not found in the connection list");
      }
      defs[i] = *d;
    }
    if (static_cast<int>(k) > s->max_pool_size) {
      throw EDatabaseError(
          "Taking " + std::to_string(k) + " connections (" + Quoted(names) +
          ") at once exceeds the pool limit MaxPoolSize=" + std::to_string(s->max_pool_size));
    }
    // Free connections of these names first, then room to open the rest,
    // made by closing free connections of other names when needed.
    std::vector<std::list<PooledEntry>::iterator> reuse(k, s->free.end());
    to_open.clear();
    for (size_t i = 0; i < k; ++i) {
      for (auto it = s->free.begin(); it != s->free.end(); ++it) {
        if (!platform::SameText(it->name, defs[i].name) ||
            it->connection_string != defs[i].connection_string) {
          continue;
        }
        bool picked = false;
        for (size_t j = 0; j < i; ++j) picked = picked || reuse[j] == it;
        if (!picked) {
          reuse[i] = it;
          break;
        }
      }
      if (reuse[i] == s->free.end()) to_open.push_back(i);
    }
    const int room = s->max_pool_size - s->Total();
    const int evictable = static_cast<int>(s->free.size() - (k - to_open.size()));
    const int need = static_cast<int>(to_open.size());
    if (need <= room + evictable) {
      for (size_t i = 0; i < k; ++i) {
        if (reuse[i] == s->free.end()) continue;
        taken[i] = std::move(*reuse[i]);
        s->free.erase(reuse[i]);
      }
      std::list<PooledEntry> evicted;
      for (int n = need - room; n > 0; --n) {
        evicted.splice(evicted.end(), s->free, s->free.begin());
      }
      s->in_use += static_cast<int>(k - to_open.size());
      s->opening += need;
      gen = s->generation;
      lock.unlock();
      State::CloseAll(evicted);
      break;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      throw EDatabaseError(
          "No connection for " + Quoted(names) + " came free within " + Seconds(s->max_wait) +
          ": the pool is at its limit (" + std::to_string(s->Total()) +
          " connections in use, MaxPoolSize=" + std::to_string(s->max_pool_size) + ")");
    }
    const auto interval = std::chrono::seconds(std::max(1, s->wait_interval_seconds));
    ++s->waiting;
    s->released.wait_for(lock,
                         std::min<std::chrono::steady_clock::duration>(interval, deadline - now));
    --s->waiting;
  }
  // Handles of the reused ones first, so that a failed open below gives
  // them back.
  handles.resize(k);
  bool gone = false;
  const auto checked_since = std::chrono::steady_clock::now() - ConnectionManager::kCheckIdleAfter;
  for (size_t i = 0; i < k; ++i) {
    if (!taken[i].connection) continue;
    const bool check = taken[i].idle_since <= checked_since;
    handles[i] = s->Handle(s, std::move(taken[i]), gen);
    // No statement has run on it yet: one whose link is gone is dropped
    // (closed on release) and the names are taken again.
    if (check && !LinkAnswers(handles[i])) {
      handles[i]->GiveUp();
      gone = true;
    }
  }
  if (gone) {
    handles.clear();
    return NewConnections(names);
  }
  // Opened outside the lock: a slow server holds up only this taker.
  for (size_t n = 0; n < to_open.size(); ++n) {
    const size_t i = to_open[n];
    std::unique_ptr<Connection> conn;
    try {
      conn = s->opener(defs[i]);
    } catch (...) {
      {
        std::lock_guard<std::mutex> guard(s->mu);
        s->opening -= static_cast<int>(to_open.size() - n);
      }
      s->released.notify_all();
      throw;
    }
    {
      std::lock_guard<std::mutex> guard(s->mu);
      --s->opening;
      ++s->in_use;
    }
    conn->SetDataName(defs[i].name);
    handles[i] = s->Handle(
        s, PooledEntry{defs[i].name, defs[i].connection_string, std::move(conn), {}}, gen);
  }
  return handles;
}

void ConnectionManager::DropChangedConnections() {
  std::list<PooledEntry> stale;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    for (auto it = state_->free.begin(); it != state_->free.end();) {
      auto next = std::next(it);
      if (!state_->Current(it->name, it->connection_string)) {
        stale.splice(stale.end(), state_->free, it);
      }
      it = next;
    }
  }
  state_->released.notify_all();
  State::CloseAll(stale);
}

void ConnectionManager::ClearPool() {
  std::list<PooledEntry> idle;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    ++state_->generation;
    idle.swap(state_->free);
  }
  state_->released.notify_all();
  State::CloseAll(idle);
}

int ConnectionManager::MaxPoolSize() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->max_pool_size;
}

void ConnectionManager::SetMaxPoolSize(int n) {
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->max_pool_size = n;
  }
  state_->released.notify_all();
}

int ConnectionManager::PoolTimeoutSeconds() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->pool_timeout_seconds;
}

void ConnectionManager::SetPoolTimeoutSeconds(int seconds) {
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    if (seconds == state_->pool_timeout_seconds) return;
    if (state_->Total() > 0) {
      throw EDatabaseError("Cannot change PoolTimeoutSeconds while the pool holds connections");
    }
    state_->pool_timeout_seconds = seconds;
  }
  state_->timer_cv.notify_all();
}

int ConnectionManager::WaitIntervalSeconds() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->wait_interval_seconds;
}

void ConnectionManager::SetWaitIntervalSeconds(int seconds) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->wait_interval_seconds = seconds;
}

std::chrono::milliseconds ConnectionManager::MaxWait() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->max_wait;
}

void ConnectionManager::SetMaxWait(std::chrono::milliseconds wait) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->max_wait = std::max(wait, std::chrono::milliseconds(0));
}

int ConnectionManager::ConnectionCount() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->Total();
}

int ConnectionManager::FreeCount() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return static_cast<int>(state_->free.size());
}

int ConnectionManager::WaiterCount() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->waiting;
}

}  // namespace orva::data
