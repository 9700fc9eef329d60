#pragma once
// A mutex that guards a value and becomes poisoned when an exception escapes
// while it is held: the guarded value may then be half-updated, so every later
// taker is refused with the owner's fixed sentence (for example
// "corpus lock poisoned") instead of working on it.
#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "base/result.h"

namespace base {

template <class T>
class PoisonMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), lock_(std::move(other.lock_)),
          exceptions_at_entry_(other.exceptions_at_entry_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ && std::uncaught_exceptions() > exceptions_at_entry_) {
        owner_->poisoned_.store(true, std::memory_order_release);
      }
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class PoisonMutex;
    Guard(PoisonMutex* owner, std::unique_lock<std::mutex> lock)
        : owner_(owner), lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()) {}
    PoisonMutex* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
  };

  explicit PoisonMutex(std::string poisoned_sentence, T value = T{})
      : sentence_(std::move(poisoned_sentence)), value_(std::move(value)) {}

  // Takes the lock, or answers the poisoned sentence when an earlier holder
  // left by an exception.
  Result<Guard> lock() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (poisoned_.load(std::memory_order_acquire)) return fail(sentence_);
    return Guard(this, std::move(lock));
  }

  bool poisoned() const { return poisoned_.load(std::memory_order_acquire); }
  const std::string& poisoned_sentence() const { return sentence_; }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  std::string sentence_;
  T value_;
};

// A lock that guards no data, only a stretch of work.
struct Nothing {};
using PoisonLock = PoisonMutex<Nothing>;

}  // namespace base
