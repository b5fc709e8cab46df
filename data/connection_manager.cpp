#include "data/connection_manager.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>

#include "data/data_error.h"
#include "data/statement_watch.h"
#include "platform/concurrency/env.h"
#include "platform/concurrency/handled_exception.h"
#include "platform/concurrency/wait_deadline.h"
#include "platform/text/ansi.h"

namespace orva::data {

namespace {

using TimePoint = platform::Clock::TimePoint;

struct PooledEntry {
  std::string name;               // definition name as listed
  std::string connection_string;  // of the definition it was opened for
  std::unique_ptr<Connection> connection;
  TimePoint idle_since{};  // when it came back to the pool, on the env's clock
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
  State(Opener o, platform::Env& e) : opener(std::move(o)), env(e) {}

  Opener opener;
  platform::Env& env;
  mutable std::mutex mu;
  // A connection came back or was dropped, or a waiting taker's time to
  // look again came.
  std::condition_variable released;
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
  platform::Timers::Id idle_close = 0;  // the next one on the env's timers; 0: none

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
        e.idle_since = env.clock().Now();
        free.push_back(std::move(e));
      }
    }
    released.notify_all();
    if (to_close) platform::RunTellingError([&] { to_close->Close(); }, CloseError());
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

  // A connection whose close fails is logged and dropped all the same.
  platform::TaskErrorHandler CloseError() const {
    return env.LogAs("The close of a pooled connection");
  }

  // Closes each connection on a side thread, as a close may wait on its
  // server (a rollback, a detach); waits at most wait, on the env's clock,
  // for them all.
  void CloseAll(std::list<PooledEntry>& entries, std::chrono::milliseconds wait = kCloseWait) {
    if (entries.empty()) return;
    struct Pending {
      std::mutex mu;
      std::condition_variable done;
      size_t left = 0;
      bool passed = false;  // the wait
    };
    auto pending = std::make_shared<Pending>();
    pending->left = entries.size();
    auto closed = [pending] {
      std::lock_guard<std::mutex> lock(pending->mu);
      if (--pending->left == 0) pending->done.notify_all();
    };
    for (auto& e : entries) {
      env.RunAside(
          [closed, c = std::shared_ptr<Connection>(std::move(e.connection))] {
            c->Close();
            closed();
          },
          [closed, log = CloseError()](const std::string& what) {
            log(what);
            closed();
          });
    }
    entries.clear();
    if (wait <= std::chrono::milliseconds::zero()) return;
    platform::WaitDeadline deadline(env, wait, [pending] {
      std::lock_guard<std::mutex> lock(pending->mu);
      pending->passed = true;
      pending->done.notify_all();
    });
    std::unique_lock<std::mutex> lock(pending->mu);
    pending->done.wait(lock, [&] { return pending->left == 0 || pending->passed; });
  }

  // Precondition: mu held. Sets the next idle close pool_timeout_seconds
  // from now in place of the one set before; none at 0 or once stopping.
  void SetIdleClose(const std::weak_ptr<State>& self) {
    if (idle_close != 0) env.timers().Cancel(idle_close);
    idle_close = 0;
    if (stopping || pool_timeout_seconds <= 0) return;
    idle_close = env.timers().After(
        std::chrono::seconds(pool_timeout_seconds), [self] { CloseIdle(self); },
        [self, log = env.LogAs("The idle close of pooled connections")](const std::string& what) {
          log(what);
          // Set again unless the close set the next before it failed.
          if (std::shared_ptr<State> s = self.lock()) {
            std::lock_guard<std::mutex> lock(s->mu);
            if (s->idle_close == 0) s->SetIdleClose(self);
          }
        });
  }

  // On the env's timers: closes the pooled connections no one uses.
  static void CloseIdle(const std::weak_ptr<State>& self) {
    std::shared_ptr<State> s = self.lock();
    if (!s) return;
    std::list<PooledEntry> idle;
    {
      std::lock_guard<std::mutex> lock(s->mu);
      s->idle_close = 0;
      s->SetIdleClose(self);  // first, so that what this one lets out cannot stop the next
      idle.swap(s->free);
    }
    s->released.notify_all();
    s->CloseAll(idle, std::chrono::milliseconds::zero());  // timers never wait
  }
};

ConnectionManager::ConnectionManager(platform::Env& env)
    : ConnectionManager(
          [](const ConnectionDefinition& d) { return OpenConnection(d.connection_string); }, env) {}

ConnectionManager::ConnectionManager(Opener opener, platform::Env& env)
    : state_(std::make_shared<State>(std::move(opener), env)) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->SetIdleClose(state_);
}

ConnectionManager::~ConnectionManager() {
  std::list<PooledEntry> idle;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->stopping = true;
    state_->SetIdleClose(state_);  // none
    idle.swap(state_->free);
  }
  state_->released.notify_all();
  state_->CloseAll(idle);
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
  platform::Clock& clock = s->env.clock();
  const TimePoint deadline = clock.Now() + s->max_wait;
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
      s->CloseAll(evicted);
      break;
    }
    const TimePoint now = clock.Now();
    if (now >= deadline) {
      throw EDatabaseError(
          "No connection for " + Quoted(names) + " came free within " + Seconds(s->max_wait) +
          ": the pool is at its limit (" + std::to_string(s->Total()) +
          " connections in use, MaxPoolSize=" + std::to_string(s->max_pool_size) + ")");
    }
    // Woken by a release, else by the env's timers at the next look or the
    // deadline. The wake-up takes mu first, so it cannot come before the
    // wait.
    const auto interval = std::chrono::seconds(std::max(1, s->wait_interval_seconds));
    const platform::Timers::Id wake = s->env.timers().At(
        std::min(now + interval, deadline),
        [s] {
          { std::lock_guard<std::mutex> guard(s->mu); }
          s->released.notify_all();
        },
        s->env.LogAs("The wake-up of a taker waiting for a pooled connection"));
    ++s->waiting;
    s->released.wait(lock);
    --s->waiting;
    s->env.timers().Cancel(wake);
  }
  // Handles of the reused ones first, so that a failed open below gives
  // them back.
  handles.resize(k);
  bool gone = false;
  const TimePoint checked_since = clock.Now() - ConnectionManager::kCheckIdleAfter;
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
  state_->CloseAll(stale);
}

void ConnectionManager::ClearPool() {
  std::list<PooledEntry> idle;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    ++state_->generation;
    idle.swap(state_->free);
  }
  state_->released.notify_all();
  state_->CloseAll(idle);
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
  std::lock_guard<std::mutex> lock(state_->mu);
  if (seconds == state_->pool_timeout_seconds) return;
  if (state_->Total() > 0) {
    throw EDatabaseError("Cannot change PoolTimeoutSeconds while the pool holds connections");
  }
  state_->pool_timeout_seconds = seconds;
  state_->SetIdleClose(state_);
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
