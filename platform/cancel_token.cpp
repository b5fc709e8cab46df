#include "platform/cancel_token.h"

#include <utility>

namespace orva::platform {
namespace {

thread_local std::shared_ptr<CancelToken> current_token;

}  // namespace

ECallAbandoned::ECallAbandoned()
    : Exception("The client closed the connection before the reply: the call was abandoned") {}

void CancelToken::Cancel() {
  cancelled_.store(true, std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& [id, action] : actions_) action();
}

void CancelToken::SetCall(std::string call) {
  std::lock_guard<std::mutex> lock(mu_);
  call_ = std::move(call);
}

std::string CancelToken::Call() const {
  std::lock_guard<std::mutex> lock(mu_);
  return call_;
}

void CancelToken::ThrowIfCancelled() const {
  if (!Cancelled()) return;
  throw ECallAbandoned();
}

CancelToken::Registration CancelToken::OnCancel(const std::shared_ptr<CancelToken>& token,
                                                std::function<void()> action) {
  if (!token) return {};
  std::lock_guard<std::mutex> lock(token->mu_);
  if (token->Cancelled()) action();
  const uint64_t id = token->next_id_++;
  token->actions_.emplace(id, std::move(action));
  return Registration(token, id);
}

CancelToken::Registration::Registration(Registration&& other) noexcept
    : token_(std::move(other.token_)), id_(other.id_) {}

CancelToken::Registration& CancelToken::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    Reset();
    token_ = std::move(other.token_);
    id_ = other.id_;
  }
  return *this;
}

CancelToken::Registration::~Registration() {
  Reset();
}

void CancelToken::Registration::Reset() {
  if (!token_) return;
  std::function<void()> action;  // what it holds is freed outside the lock
  {
    std::lock_guard<std::mutex> lock(token_->mu_);
    auto it = token_->actions_.find(id_);
    if (it != token_->actions_.end()) {
      action = std::move(it->second);
      token_->actions_.erase(it);
    }
  }
  token_.reset();
}

std::shared_ptr<CancelToken> CurrentCancelToken() {
  return current_token;
}

CurrentCallScope::CurrentCallScope(std::shared_ptr<CancelToken> token)
    : previous_(std::exchange(current_token, std::move(token))) {}

CurrentCallScope::~CurrentCallScope() {
  current_token = std::move(previous_);
}

}  // namespace orva::platform
