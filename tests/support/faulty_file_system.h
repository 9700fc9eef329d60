#pragma once
// A file system for tests of the write protocol: it passes every call to the
// real one (or another it wraps), counts the calls of each kind, and fails the
// chosen ones with a chosen errno, so a failure that chmod cannot provoke (or
// that root would shrug off) reaches the code that must handle it.
#include <array>
#include <climits>
#include <cstddef>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace testing_support {

class FaultyFileSystem final : public platform::files::FileSystem {
 public:
  enum class Call { create, write, fsync, rename, rename_noreplace, link, unlink, close };
  // For `times`: every call from the chosen one on.
  static constexpr int kEveryCall = INT_MAX;

  explicit FaultyFileSystem(platform::files::FileSystem& inner = platform::files::real_file_system()) : inner_(inner) {}

  // Fails calls `nth` to `nth + times - 1` of the kind (counted from 1) with
  // `error`. A failing call does nothing, except close, which still closes (as
  // close(2) does) before reporting the failure.
  void fail(Call call, int nth, int error, int times = 1) {
    std::lock_guard lock(mutex_);
    faults_.push_back({call, nth, times, error});
  }
  // Lets every write take at most `bytes` bytes, as a pipe or a full disk may.
  void limit_writes(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    write_limit_ = bytes;
  }
  // How many calls of the kind were made, failed ones included.
  int calls(Call call) const {
    std::lock_guard lock(mutex_);
    return counts_[static_cast<std::size_t>(call)];
  }

  std::expected<int, platform::files::Errno> create_exclusive(int folder, const char* name, int flags,
                                                     mode_t mode) override {
    if (int error = next(Call::create)) return std::unexpected(error);
    return inner_.create_exclusive(folder, name, flags, mode);
  }
  std::expected<std::size_t, platform::files::Errno> write(int fd, std::string_view bytes) override {
    if (int error = next(Call::write)) return std::unexpected(error);
    std::size_t limit = 0;
    {
      std::lock_guard lock(mutex_);
      limit = write_limit_;
    }
    if (limit != 0 && bytes.size() > limit) bytes = bytes.substr(0, limit);
    return inner_.write(fd, bytes);
  }
  int fsync(int fd) override {
    if (int error = next(Call::fsync)) return error;
    return inner_.fsync(fd);
  }
  int rename(int from_folder, const char* from, int to_folder, const char* to) override {
    if (int error = next(Call::rename)) return error;
    return inner_.rename(from_folder, from, to_folder, to);
  }
  int rename_noreplace(int from_folder, const char* from, int to_folder, const char* to) override {
    if (int error = next(Call::rename_noreplace)) return error;
    return inner_.rename_noreplace(from_folder, from, to_folder, to);
  }
  int link(int from_folder, const char* from, int to_folder, const char* to) override {
    if (int error = next(Call::link)) return error;
    return inner_.link(from_folder, from, to_folder, to);
  }
  int unlink(int folder, const char* name) override {
    if (int error = next(Call::unlink)) return error;
    return inner_.unlink(folder, name);
  }
  int close(int fd) override {
    int error = next(Call::close);
    int closed = inner_.close(fd);
    return error != 0 ? error : closed;
  }

 private:
  struct Fault {
    Call call;
    int first;
    int times;
    int error;
  };

  // Counts a call of the kind; the errno it must fail with, or 0.
  int next(Call call) {
    std::lock_guard lock(mutex_);
    int number = ++counts_[static_cast<std::size_t>(call)];
    for (const Fault& fault : faults_) {
      if (fault.call == call && number >= fault.first && number - fault.first < fault.times) return fault.error;
    }
    return 0;
  }

  platform::files::FileSystem& inner_;
  mutable std::mutex mutex_;
  std::vector<Fault> faults_;
  std::array<int, 8> counts_{};
  std::size_t write_limit_ = 0;
};

}  // namespace testing_support
