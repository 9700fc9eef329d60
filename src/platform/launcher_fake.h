#pragma once
// A launcher for tests: records every request and starts nothing. A test may
// make the next requests fail with a chosen cause.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/launcher.h"

namespace platform {

class FakeLauncher final : public Launcher {
 public:
  enum class Kind { open_path, open_url, reveal };
  struct Call {
    Kind kind;
    std::string target;
    bool operator==(const Call&) const = default;
  };

  base::Status open_path(const std::filesystem::path& path) override { return record(Kind::open_path, path.string()); }
  base::Status open_url(std::string_view url) override {
    if (!is_launchable_url(url)) return base::fail("not an absolute link with a scheme");
    return record(Kind::open_url, std::string(url));
  }
  base::Status reveal(const std::filesystem::path& file) override { return record(Kind::reveal, file.string()); }

  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Every later request fails with this cause (and is still recorded);
  // nullopt restores success.
  void fail_with(std::optional<std::string> cause) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(cause);
  }

 private:
  base::Status record(Kind kind, std::string target) {
    std::lock_guard lock(mutex_);
    calls_.push_back({kind, std::move(target)});
    if (failure_) return base::fail(*failure_);
    return {};
  }

  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::optional<std::string> failure_;
};

}  // namespace platform
