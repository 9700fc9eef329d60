#include "store/secret_fingerprints.h"

#include <algorithm>
#include <vector>

#include "store/secret_tokens.h"

namespace store::secret {

void SecureFingerprints::add(std::span<const std::uint64_t> fingerprints) {
  std::lock_guard lock(mutex_);
  for (std::uint64_t fp : fingerprints) {
    if (set_.insert(fp).second) {
      order_.push_back(fp);
      mark(fp);
    }
    while (set_.size() > capacity_) {
      set_.erase(order_.front());
      order_.pop_front();
      ++evicted_since_rebuild_;
    }
  }
  if (evicted_since_rebuild_ >= capacity_) {
    std::fill(filter_.begin(), filter_.end(), 0);
    for (std::uint64_t fp : order_) mark(fp);
    evicted_since_rebuild_ = 0;
  }
}

bool SecureFingerprints::contains_any(std::span<const std::uint64_t> fingerprints) const {
  std::lock_guard lock(mutex_);
  if (set_.empty()) return false;
  for (std::uint64_t fp : fingerprints) {
    if (marked(fp) && set_.contains(fp)) return true;
  }
  return false;
}

void SecureFingerprints::begin_warming() {
  std::lock_guard lock(mutex_);
  ++warming_;
}

void SecureFingerprints::end_warming() {
  {
    std::lock_guard lock(mutex_);
    if (warming_ > 0) --warming_;
  }
  warmed_.notify_all();
}

void SecureFingerprints::wait_until_warm() const {
  std::unique_lock lock(mutex_);
  warmed_.wait(lock, [this] { return warming_ == 0; });
}

bool SecureFingerprints::empty() const {
  std::lock_guard lock(mutex_);
  return set_.empty();
}

std::size_t SecureFingerprints::size() const {
  std::lock_guard lock(mutex_);
  return set_.size();
}

SecureFingerprints& SecureFingerprints::process() {
  // Never destroyed: threads still running at exit may consult it.
  static SecureFingerprints* store = new SecureFingerprints();
  return *store;
}

void remember_secure_text(std::string_view text, SecureFingerprints& store) {
  std::vector<std::uint64_t> fingerprints = token_fingerprints(text);
  if (fingerprints.empty()) return;
  store.add(fingerprints);
}

void remember_secure_text(std::string_view text) { remember_secure_text(text, SecureFingerprints::process()); }

}  // namespace store::secret
