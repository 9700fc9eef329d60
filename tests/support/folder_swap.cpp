/*
 * Exchanges a real folder with a link to an outside folder, so that tests can change what a path
 * means while other code is using it. One object makes the link and a canary file, then trades the
 * two names on each call. A looping thread repeats that trade until it is destroyed, and a clock
 * hook runs an action at the first sleep instead. The outside folder can be listed afterwards for
 * comparison.
 */
#include "support/folder_swap.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <stdexcept>
#include <system_error>

#include "support/temp_dir.h"

namespace testing_support {
namespace fs = std::filesystem;

FolderSwap::FolderSwap(const fs::path& vault, const std::string& folder, fs::path outside, const std::string& alt)
    : place_(vault / folder), alt_(place_.parent_path() / alt), outside_(std::move(outside)) {
  fs::create_directories(outside_);
  write_file(outside_ / "canary.md", "outside the vault\n");
  // The target must already exist, and creation throws if the link's name is taken.
  fs::create_directory_symlink(outside_, alt_);
}

void FolderSwap::swap() const {
  // RENAME_EXCHANGE is atomic and needs both names to exist, so neither name is ever missing
  // between the two states.
  if (::renameat2(AT_FDCWD, place_.c_str(), AT_FDCWD, alt_.c_str(), RENAME_EXCHANGE) != 0) {
    throw std::system_error(errno, std::generic_category(), "renameat2 RENAME_EXCHANGE");
  }
}

std::map<std::string, std::string> FolderSwap::outside_entries() const {
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(outside_); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = fs::relative(it->path(), outside_).string();
    // Links are tested first because is_directory() follows them. The iterator does not descend
    // into linked folders by default.
    if (it->is_symlink()) {
      entries[rel] = "<link>";
    } else if (it->is_directory()) {
      entries[rel] = "<folder>";
    } else {
      entries[rel] = read_file(it->path());
    }
  }
  return entries;
}

SwapLoop::SwapLoop(const FolderSwap& swap) : swap_(swap) {
  thread_ = std::thread([this] {
    while (!stop_.load(std::memory_order_relaxed)) {
      swap_.swap();
      ++swaps_;
    }
  });
}

SwapLoop::~SwapLoop() {
  stop_.store(true, std::memory_order_relaxed);
  thread_.join();
  // swaps_ is not atomic, so it is read only after the join. An odd count, say 3, leaves the link
  // in the folder's place, and one more swap restores it.
  if (swaps_ % 2 != 0) swap_.swap();
}

void SleepHookClock::sleep_for(std::chrono::nanoseconds duration) {
  if (!fired_) {
    // Set before the action runs, so an action that itself sleeps on this clock does not start
    // again.
    fired_ = true;
    action_();
  }
  inner_.sleep_for(duration);
}

void plant_busy_lock(const fs::path& guarded) {
  write_file(fs::path(guarded.string() + ".lock"), std::to_string(::getpid()) + "\n");
}

}  // namespace testing_support
