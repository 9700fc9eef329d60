#pragma once
// A file-event source for tests: records start and stop, and hands the events
// a test emits to the sink on the test's thread.
#include <memory>
#include <mutex>
#include <optional>

#include "platform/file_events.h"

namespace platform {

class FakeFileEventSource final : public FileEventSource {
 public:
  base::Status start(const std::filesystem::path& root, FileEventSink sink, WatchOptions options = {}) override {
    std::lock_guard lock(mutex_);
    if (start_error_) return base::fail(*start_error_);
    root_ = root;
    sink_ = std::move(sink);
    options_ = std::move(options);
    started_ = true;
    return {};
  }
  void stop() override {
    std::lock_guard lock(mutex_);
    sink_ = nullptr;
    stopped_ = true;
  }

  // Delivers the events as one batch; ignored when not started or stopped.
  void emit(std::vector<FileEvent> events) {
    FileEventSink sink;
    {
      std::lock_guard lock(mutex_);
      sink = sink_;
    }
    if (sink) sink(std::move(events));
  }
  void fail_start_with(std::string sentence) {
    std::lock_guard lock(mutex_);
    start_error_ = std::move(sentence);
  }
  bool started() const {
    std::lock_guard lock(mutex_);
    return started_;
  }
  bool stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
  }
  std::filesystem::path root() const {
    std::lock_guard lock(mutex_);
    return root_;
  }
  WatchOptions options() const {
    std::lock_guard lock(mutex_);
    return options_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> start_error_;
  std::filesystem::path root_;
  FileEventSink sink_;
  WatchOptions options_;
  bool started_ = false;
  bool stopped_ = false;
};

// A source owned by its watcher that forwards to a fake the test keeps, so
// the test can still emit and look at it once the watcher is gone.
class KeptFakeSource final : public FileEventSource {
 public:
  explicit KeptFakeSource(std::shared_ptr<FakeFileEventSource> fake) : fake_(std::move(fake)) {}
  base::Status start(const std::filesystem::path& root, FileEventSink sink, WatchOptions options = {}) override {
    return fake_->start(root, std::move(sink), std::move(options));
  }
  void stop() override { fake_->stop(); }

 private:
  std::shared_ptr<FakeFileEventSource> fake_;
};

}  // namespace platform
