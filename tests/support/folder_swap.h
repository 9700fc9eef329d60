#pragma once
// A folder inside a vault and, beside it, a link (`.race-alt`) to a folder
// outside the vault, that trade names on demand (renameat2 with
// RENAME_EXCHANGE), as a sync tool or a checkout can do at any moment; and a
// picture of everything the outside folder holds, to show afterwards that
// nothing there was created, written or removed.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "base/clock.h"

namespace testing_support {

class FolderSwap {
 public:
  // `folder` is vault-relative and must exist; `outside` is created, holding
  // one canary file. The link is named `alt` (beside `folder`).
  FolderSwap(const std::filesystem::path& vault, const std::string& folder, std::filesystem::path outside,
             const std::string& alt = ".race-alt");

  // Trades the two names once: after an odd number of calls `folder` is the
  // link and the real folder is `.race-alt`.
  void swap() const;

  const std::filesystem::path& outside() const { return outside_; }
  // The real folder's place after an odd number of swaps.
  std::filesystem::path swapped_real() const { return alt_; }

  // Every entry below the outside folder, by relative path: a file's bytes,
  // "<folder>" or "<link>".
  std::map<std::string, std::string> outside_entries() const;

 private:
  std::filesystem::path place_;
  std::filesystem::path alt_;
  std::filesystem::path outside_;
};

// Swaps the names over and over on a thread until destroyed, then leaves the
// real folder in its place: for operations with no seam between their check
// and their use.
class SwapLoop {
 public:
  explicit SwapLoop(const FolderSwap& swap);
  ~SwapLoop();
  SwapLoop(const SwapLoop&) = delete;
  SwapLoop& operator=(const SwapLoop&) = delete;

 private:
  const FolderSwap& swap_;
  std::atomic<bool> stop_{false};
  std::size_t swaps_ = 0;
  std::thread thread_;
};

// A fake clock that runs `action` the first time anyone sleeps on it: the
// moment a writer waits for a busy lock file, after it has checked its places
// and before it reads or writes them.
class SleepHookClock final : public base::Clock {
 public:
  explicit SleepHookClock(std::function<void()> action) : action_(std::move(action)) {}
  base::WallTime wall_now() override { return inner_.wall_now(); }
  base::SteadyTime steady_now() override { return inner_.steady_now(); }
  void sleep_for(std::chrono::nanoseconds duration) override;
  bool fired() const { return fired_; }

 private:
  base::FakeClock inner_;
  std::function<void()> action_;
  bool fired_ = false;
};

// Plants the lock file of `guarded` held by a live owner (this process), so
// the next writer of `guarded` waits on it.
void plant_busy_lock(const std::filesystem::path& guarded);

}  // namespace testing_support
