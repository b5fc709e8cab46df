#include "data/connection_manager.h"

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "data/data_error.h"
#include "platform/ansi.h"

namespace orva::data {

namespace {

struct PooledEntry {
  std::string name;  // definition name as listed
  std::unique_ptr<Connection> connection;
};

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
  uint64_t generation = 0;  // bumped by ClearPool; older handles close on release
  int max_pool_size = 300;
  int pool_timeout_seconds = 60;
  int wait_interval_seconds = 1;
  bool stopping = false;
  std::thread timer;

  int Total() const { return in_use + opening + static_cast<int>(free.size()); }

  // Called by the last holder of a handle.
  void Release(std::string name, std::unique_ptr<Connection> c, uint64_t gen) {
    std::unique_ptr<Connection> to_close;
    {
      std::lock_guard<std::mutex> lock(mu);
      --in_use;
      if (gen != generation || stopping || !c->Healthy() || c->InTransaction()) {
        to_close = std::move(c);
      } else {
        free.push_back(PooledEntry{std::move(name), std::move(c)});
      }
    }
    released.notify_all();
    CloseQuietly(std::move(to_close));
  }

  static void CloseQuietly(std::unique_ptr<Connection> c) {
    if (!c) return;
    try {
      c->Close();
    } catch (...) {
      // A connection that cannot close cleanly is dropped all the same.
    }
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
        for (auto& e : idle) CloseQuietly(std::move(e.connection));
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
  for (auto& e : idle) State::CloseQuietly(std::move(e.connection));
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
  std::shared_ptr<State> s = state_;
  std::unique_lock<std::mutex> lock(s->mu);
  ConnectionDefinition def;
  // Looks the name up again after every wait: the list may have changed.
  auto find = [&](std::string_view n) {
    for (const auto& d : s->definitions) {
      if (platform::SameText(d.name, n)) {
        def = d;
        return;
      }
    }
    throw EDatabaseError("Connection \"" + std::string(n) + "\" not found in the connection list");
  };
  find(name);
  const std::string def_name = def.name;
  std::unique_ptr<Connection> conn;
  for (;;) {
    for (auto it = s->free.begin(); it != s->free.end(); ++it) {
      if (platform::SameText(it->name, def_name)) {
        conn = std::move(it->connection);
        s->free.erase(it);
        break;
      }
    }
    if (conn) break;
    if (s->Total() >= s->max_pool_size && !s->free.empty()) {
      // At the limit with free connections of other names: the oldest makes room.
      std::unique_ptr<Connection> evicted = std::move(s->free.front().connection);
      s->free.pop_front();
      lock.unlock();
      State::CloseQuietly(std::move(evicted));
      lock.lock();
      continue;
    }
    if (s->Total() < s->max_pool_size) {
      // Open outside the lock: a slow server holds up only this taker.
      ++s->opening;
      lock.unlock();
      try {
        conn = s->opener(def);
      } catch (...) {
        lock.lock();
        --s->opening;
        lock.unlock();
        s->released.notify_all();
        throw;
      }
      lock.lock();
      --s->opening;
      break;
    }
    s->released.wait_for(lock, std::chrono::seconds(std::max(1, s->wait_interval_seconds)));
    find(def_name);
  }
  ++s->in_use;
  const uint64_t gen = s->generation;
  lock.unlock();
  Connection* raw = conn.release();
  return std::shared_ptr<Connection>(raw, [s, def_name, gen](Connection* c) {
    s->Release(def_name, std::unique_ptr<Connection>(c), gen);
  });
}

std::shared_ptr<Connection> ConnectionManager::NewDefaultConnection() {
  std::string name = DefaultConnectionName();
  if (name.empty()) throw EDatabaseError("No default connection is defined");
  return NewConnection(name);
}

void ConnectionManager::ClearPool() {
  std::list<PooledEntry> idle;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    ++state_->generation;
    idle.swap(state_->free);
  }
  state_->released.notify_all();
  for (auto& e : idle) State::CloseQuietly(std::move(e.connection));
}

void ConnectionManager::CloseIdleConnections() {
  std::list<PooledEntry> idle;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    idle.swap(state_->free);
  }
  state_->released.notify_all();
  for (auto& e : idle) State::CloseQuietly(std::move(e.connection));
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

int ConnectionManager::ConnectionCount() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->Total();
}

int ConnectionManager::FreeCount() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return static_cast<int>(state_->free.size());
}

}  // namespace orva::data
