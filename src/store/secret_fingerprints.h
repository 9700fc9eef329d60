#pragma once
// The process-wide memory of secure-note passages: fingerprints of every
// five-word window of the secure notes this process has seen, so that a
// passage copied out of one is recognised before it leaves the machine.
// Bounded; the oldest fingerprints are forgotten first. Kept in memory only,
// never written anywhere.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace store::secret {

inline constexpr std::size_t kMaxSecureFingerprints = 50000;

class SecureFingerprints {
 public:
  explicit SecureFingerprints(std::size_t capacity = kMaxSecureFingerprints) : capacity_(capacity) {}

  // Adds each fingerprint not yet held at the end of the insertion order
  // (one already held keeps its place), evicting the oldest past capacity.
  void add(std::span<const std::uint64_t> fingerprints);

  // True when any of `fingerprints` is held.
  bool contains_any(std::span<const std::uint64_t> fingerprints) const;

  bool empty() const;
  std::size_t size() const;

  // Walks that read secure notes into the store may run in the background
  // (a large vault's first walk at start-up). While any is under way,
  // wait_until_warm() waits for them all: a passage must be known before
  // the first text that could carry it leaves the machine. Every
  // begin_warming() is matched by one end_warming(), success or not.
  void begin_warming();
  void end_warming();
  void wait_until_warm() const;

  // The one store shared by every vault root, created empty on first use.
  static SecureFingerprints& process();

 private:
  // A plain mutex: nothing held under it can leave a half-updated store
  // except allocation failure, and the store must keep working regardless.
  mutable std::mutex mutex_;
  mutable std::condition_variable warmed_;
  int warming_ = 0;
  std::size_t capacity_;
  std::unordered_set<std::uint64_t> set_;
  std::deque<std::uint64_t> order_;
  // A two-probe Bloom summary of the set (128 KiB, cache-resident), so
  // lookups of text that was never secure almost always skip the hash set.
  // Evicted fingerprints leave their bits set until the summary is rebuilt,
  // once as many evictions as the capacity have piled up.
  static constexpr int kFilterBits = 20;
  static constexpr std::uint64_t kFilterMask = (std::uint64_t{1} << kFilterBits) - 1;
  std::vector<std::uint64_t> filter_ = std::vector<std::uint64_t>(std::size_t{1} << (kFilterBits - 6));
  std::size_t evicted_since_rebuild_ = 0;
  static std::uint64_t probe1(std::uint64_t fp) { return fp >> (64 - kFilterBits); }
  static std::uint64_t probe2(std::uint64_t fp) { return fp & kFilterMask; }
  void mark(std::uint64_t fp) {
    filter_[probe1(fp) >> 6] |= std::uint64_t{1} << (probe1(fp) & 63);
    filter_[probe2(fp) >> 6] |= std::uint64_t{1} << (probe2(fp) & 63);
  }
  bool marked(std::uint64_t fp) const {
    return (filter_[probe1(fp) >> 6] >> (probe1(fp) & 63)) & (filter_[probe2(fp) >> 6] >> (probe2(fp) & 63)) & 1;
  }
};

// Adds the fingerprints of `text` to `store` (the process-wide one by
// default); a text without fingerprints leaves the store untouched.
void remember_secure_text(std::string_view text);
void remember_secure_text(std::string_view text, SecureFingerprints& store);

}  // namespace store::secret
