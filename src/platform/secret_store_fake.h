#pragma once
// A keyring for tests: items in memory, by account. A test may plant raw
// bytes (a password that is not UTF-8) and make the next requests fail with
// a chosen cause, as a locked or absent keyring would.
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/secret_store.h"

namespace platform {

class FakeSecretStore final : public SecretStore {
 public:
  base::Result<std::optional<std::string>> lookup(std::string_view account) override {
    std::lock_guard lock(mutex_);
    if (failure_) return base::fail(*failure_);
    auto it = items_.find(account);
    if (it == items_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  base::Status store(std::string_view account, std::string_view password) override {
    std::lock_guard lock(mutex_);
    if (failure_) return base::fail(*failure_);
    items_.insert_or_assign(std::string(account), std::string(password));
    return {};
  }
  base::Status remove(std::string_view account) override {
    std::lock_guard lock(mutex_);
    if (failure_) return base::fail(*failure_);
    if (auto it = items_.find(account); it != items_.end()) items_.erase(it);
    return {};
  }

  // The stored bytes of `account`, whatever a failure set below says.
  std::optional<std::string> item(std::string_view account) const {
    std::lock_guard lock(mutex_);
    auto it = items_.find(account);
    if (it == items_.end()) return std::nullopt;
    return it->second;
  }
  // Stores bytes directly, bypassing every rule.
  void plant(std::string account, std::string bytes) {
    std::lock_guard lock(mutex_);
    items_.insert_or_assign(std::move(account), std::move(bytes));
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }
  // Every later request fails with this cause; nullopt restores success.
  void fail_with(std::optional<std::string> cause) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(cause);
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> items_;
  std::optional<std::string> failure_;
};

}  // namespace platform
