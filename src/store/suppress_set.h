#pragma once
// The paths a vault store is about to write, so that the root's watcher does
// not take the store's own writes for outside changes, and the store's change
// generation, which tells the cached listing that it must walk again.
//
// Shared (std::shared_ptr) between one store and the watcher of its root. A
// mark suppresses events for its path for less than 2 seconds (whole seconds
// elapsed since the mark below 2), measured on the monotonic clock.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "base/clock.h"

namespace store {

inline constexpr std::chrono::seconds kSuppressWindow{2};

// The canonical path when it exists; else the canonical parent joined with
// the last component when the parent exists and that component is a plain
// name; else the path unchanged. Makes a path the store wrote (possibly through
// a symbolic link, possibly deleted since) comparable with the path an event
// reports.
std::filesystem::path normalize_event_path(const std::filesystem::path& path);

class SuppressSet {
 public:
  // An empty set with change generation 0.
  static std::shared_ptr<SuppressSet> create(base::Clock& clock = base::real_clock());

  explicit SuppressSet(base::Clock& clock) : clock_(clock) {}

  // Called immediately before creating, replacing, moving (source and
  // destination) or deleting a file: raises the change generation by one,
  // drops expired entries and records the path as of now.
  void mark(const std::filesystem::path& path);

  // True while the path's mark is younger than 2 whole seconds (or lies in the
  // future). Removes nothing.
  bool contains(const std::filesystem::path& path) const;

  // The change generation; read without the map's mutex.
  std::uint64_t generation() const { return generation_.load(std::memory_order_seq_cst); }

  // Raised by the watcher after every completed batch of outside changes.
  void bump_generation() { generation_.fetch_add(1, std::memory_order_seq_cst); }

 private:
  base::Clock& clock_;
  mutable std::mutex mutex_;
  std::map<std::filesystem::path, base::SteadyTime> marks_;
  std::atomic<std::uint64_t> generation_{0};
};

}  // namespace store
