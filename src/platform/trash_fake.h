#pragma once
// A Trash for tests: records every request and, unless told to refuse, moves
// the item into a folder of the test's choosing (or deletes it when none was
// given), so a test can see what reached the Trash without touching the
// user's own.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/trash.h"

namespace platform {

class FakeTrash final : public Trash {
 public:
  FakeTrash() = default;
  explicit FakeTrash(std::filesystem::path folder) : folder_(std::move(folder)) {}

  base::Status move_to_trash(const std::filesystem::path& path) override {
    std::lock_guard lock(mutex_);
    requests_.push_back(path);
    if (refusal_) return base::fail(*refusal_);
    std::error_code ec;
    if (folder_) {
      std::filesystem::create_directories(*folder_, ec);
      std::filesystem::rename(path, *folder_ / path.filename(), ec);
    } else {
      std::filesystem::remove_all(path, ec);
    }
    if (ec) return base::fail(ec.message());
    return {};
  }

  // Every later request fails with this cause; nullopt accepts again.
  void refuse_with(std::optional<std::string> cause) {
    std::lock_guard lock(mutex_);
    refusal_ = std::move(cause);
  }

  std::vector<std::filesystem::path> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> folder_;
  std::optional<std::string> refusal_;
  std::vector<std::filesystem::path> requests_;
};

}  // namespace platform
