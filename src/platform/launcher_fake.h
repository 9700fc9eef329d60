#pragma once
// A launcher for tests: records every request and starts nothing. A test may
// make the next requests fail with a chosen cause.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/launcher.h"

namespace platform {

class FakeLauncher final : public Launcher {
 public:
  enum class Kind { open_path, open_url, reveal, open_with };
  struct Call {
    Call(Kind kind, std::string target, std::string application = {})
        : kind(kind), target(std::move(target)), application(std::move(application)) {}
    Kind kind;
    std::string target;
    // open_with: the application's .desktop file.
    std::string application;
    bool operator==(const Call&) const = default;
  };

  base::Status open_path(const std::filesystem::path& path) override { return record(Kind::open_path, path.string()); }
  base::Status open_url(std::string_view url) override {
    if (!is_launchable_url(url)) return base::fail("not an absolute link with a scheme");
    return record(Kind::open_url, std::string(url));
  }
  base::Status reveal(const std::filesystem::path& file) override { return record(Kind::reveal, file.string()); }
  std::optional<std::filesystem::path> find_application(std::string_view name) override {
    std::lock_guard lock(mutex_);
    auto it = applications_.find(std::string(name));
    if (it == applications_.end()) return std::nullopt;
    return it->second;
  }
  base::Status open_with(const std::filesystem::path& application, const std::filesystem::path& file) override {
    return record(Kind::open_with, file.string(), application.string());
  }

  // Makes an application of this name installed, with this .desktop file.
  void install(std::string name, std::filesystem::path desktop_file) {
    std::lock_guard lock(mutex_);
    applications_[std::move(name)] = std::move(desktop_file);
  }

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
  base::Status record(Kind kind, std::string target, std::string application = {}) {
    std::lock_guard lock(mutex_);
    calls_.push_back({kind, std::move(target), std::move(application)});
    if (failure_) return base::fail(*failure_);
    return {};
  }

  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::optional<std::string> failure_;
  std::map<std::string, std::filesystem::path> applications_;
};

}  // namespace platform
