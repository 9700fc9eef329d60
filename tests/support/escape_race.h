#pragma once
// A folder of a vault exchanged, over and over, with a link to a folder
// outside the vault, as a sync tool or a checkout may do behind the
// application's back:
//
//   <vault>/race/       a folder of the vault
//   <vault>/.race-alt   a link to <outside>/, which holds the canary files
//
// A thread swaps the two names with renameat2(RENAME_EXCHANGE) in a tight
// loop while the test works beneath race/. Whatever the interleaving, nothing
// may reach the outside folder: afterwards it holds exactly the canaries with
// their bytes, and it saw no event at all (inotify watches it for the whole
// run, so even a read, or a file made and removed again, is caught). What the
// test's reads and listings returned is checked for canary content and names
// as it goes (`check_text`, `record_leak`).
#include <fcntl.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "support/temp_dir.h"
#include "support/tree_snapshot.h"

namespace testing_support {

// Every canary's bytes carry this mark; nothing inside the vault does.
inline constexpr std::string_view kCanaryMark = "CANARY-OUTSIDE";

class EscapeRace {
 public:
  // The canary files of the outside folder. "decoy.txt" exists only there;
  // "note.md" also exists (with other bytes) inside race/, so a read that
  // escapes shows in what it returns.
  static const std::map<std::string, std::string>& canaries() {
    static const std::map<std::string, std::string> files = {
        {"decoy.txt", "CANARY-OUTSIDE decoy, never to be read, moved or replaced\n"},
        {"note.md", "---\nid: canary-outside\n---\n# CANARY-OUTSIDE\n\nCANARY-OUTSIDE note body\n"},
    };
    return files;
  }

  // Makes <outside>/ with the canaries, <vault>/race/ and the link
  // <vault>/.race-alt. The vault folder must exist.
  EscapeRace(std::filesystem::path vault, std::filesystem::path outside)
      : vault_(std::move(vault)), outside_(std::move(outside)) {
    namespace fs = std::filesystem;
    fs::create_directories(outside_);
    for (const auto& [name, bytes] : canaries()) write_file(outside_ / name, bytes);
    fs::create_directories(vault_ / "race");
    fs::create_directory_symlink(outside_, vault_ / ".race-alt");
    vault_fd_ = ::open(vault_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (vault_fd_ < 0) throw std::runtime_error("open vault");
  }
  ~EscapeRace() {
    stop_swapping();
    if (vault_fd_ >= 0) ::close(vault_fd_);
  }
  EscapeRace(const EscapeRace&) = delete;
  EscapeRace& operator=(const EscapeRace&) = delete;

  const std::filesystem::path& vault() const { return vault_; }
  const std::filesystem::path& outside() const { return outside_; }

  // Runs `step(i)` for i = 0, 1, ... while the names are being exchanged,
  // until `max_steps` steps or `budget` has passed, whichever comes first;
  // returns the number of steps. race/ is the vault's own folder again
  // afterwards.
  int run(int max_steps, std::chrono::milliseconds budget, const std::function<void(int)>& step) {
    watch_outside();
    stop_ = false;
    swapper_ = std::thread([this] {
      while (!stop_.load(std::memory_order_relaxed)) {
        if (::renameat2(vault_fd_, "race", vault_fd_, ".race-alt", RENAME_EXCHANGE) == 0) {
          exchanges_.fetch_add(1, std::memory_order_relaxed);
        }
      }
    });
    auto until = std::chrono::steady_clock::now() + budget;
    int steps = 0;
    while (steps < max_steps && std::chrono::steady_clock::now() < until) step(steps++);
    stop_swapping();
    collect_outside_events();
    return steps;
  }

  std::uint64_t exchanges() const { return exchanges_.load(); }

  // What the outside folder saw during the run: one line per event (the
  // first few), and the count.
  const std::vector<std::string>& outside_events() const { return outside_events_; }
  std::size_t outside_event_count() const { return outside_event_count_; }

  // A result that returned canary content or a canary name.
  void record_leak(std::string what) {
    ++leak_count_;
    if (leaks_.size() < 20) leaks_.push_back(std::move(what));
  }
  void check_text(std::string_view what, std::string_view text) {
    if (text.find(kCanaryMark) != std::string_view::npos) {
      record_leak(fmt::format("{} returned canary bytes: {}", what, text.substr(0, 80)));
    }
  }
  const std::vector<std::string>& leaks() const { return leaks_; }
  std::size_t leak_count() const { return leak_count_; }

 private:
  void stop_swapping() {
    stop_ = true;
    if (swapper_.joinable()) swapper_.join();
    struct stat info;
    if (vault_fd_ >= 0 && ::fstatat(vault_fd_, "race", &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
      ::renameat2(vault_fd_, "race", vault_fd_, ".race-alt", RENAME_EXCHANGE);
    }
  }

  void watch_outside() {
    inotify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_fd_ < 0) throw std::runtime_error("inotify_init1");
    if (::inotify_add_watch(inotify_fd_, outside_.c_str(), IN_ALL_EVENTS) < 0) {
      throw std::runtime_error("inotify_add_watch");
    }
  }

  void collect_outside_events() {
    if (inotify_fd_ < 0) return;
    alignas(inotify_event) char buffer[65536];
    while (true) {
      ssize_t got = ::read(inotify_fd_, buffer, sizeof buffer);
      if (got <= 0) break;
      for (ssize_t pos = 0; pos < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + pos);
        ++outside_event_count_;
        if (outside_events_.size() < 20) {
          outside_events_.push_back(fmt::format("{} {}", describe(event->mask), event->len ? event->name : "."));
        }
        pos += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    ::close(inotify_fd_);
    inotify_fd_ = -1;
  }

  static std::string describe(std::uint32_t mask) {
    static const std::pair<std::uint32_t, const char*> kNames[] = {
        {IN_ACCESS, "read"},          {IN_MODIFY, "modified"},        {IN_ATTRIB, "attributes"},
        {IN_CLOSE_WRITE, "closed"},   {IN_CLOSE_NOWRITE, "closed"},   {IN_OPEN, "opened"},
        {IN_MOVED_FROM, "moved out"}, {IN_MOVED_TO, "moved in"},      {IN_CREATE, "created"},
        {IN_DELETE, "deleted"},       {IN_DELETE_SELF, "deleted"},    {IN_MOVE_SELF, "moved"},
        {IN_Q_OVERFLOW, "too many events"},
    };
    std::string out;
    for (const auto& [bit, name] : kNames) {
      if (mask & bit) out += std::string(out.empty() ? "" : "+") + name;
    }
    return out;
  }

  std::filesystem::path vault_;
  std::filesystem::path outside_;
  int vault_fd_ = -1;
  int inotify_fd_ = -1;
  std::thread swapper_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> exchanges_{0};
  std::vector<std::string> outside_events_;
  std::size_t outside_event_count_ = 0;
  std::vector<std::string> leaks_;
  std::size_t leak_count_ = 0;
};

}  // namespace testing_support
