#pragma once
// Running a reading that might block (a driver's file, a display server, a
// bus) with a time limit for its caller. The reading runs on a thread of its
// own; when the limit passes first the caller gets none and the thread is
// left to finish on its own (its result is dropped). While such a stray
// reading still runs, later calls through the same gate answer none at once
// instead of starting another, so a source that hangs costs one thread, not
// one per call.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace platform {

// One gate per kind of reading; shared by every call for that kind.
class DeadlineGate {
 public:
  // `reading` runs on a new thread; none when it does not answer within
  // `limit`, when a stray reading of this gate still runs, or when the
  // thread cannot be started.
  template <class T>
  std::optional<T> call(std::chrono::milliseconds limit, std::function<std::optional<T>()> reading) {
    struct Shared {
      std::mutex mutex;
      std::condition_variable done_cv;
      bool done = false;
      std::optional<T> value;
    };
    {
      std::lock_guard lock(state_->mutex);
      if (state_->running) return std::nullopt;
      state_->running = true;
    }
    auto shared = std::make_shared<Shared>();
    auto state = state_;
    try {
      std::thread([shared, state, reading = std::move(reading)] {
        std::optional<T> value;
        try {
          value = reading();
        } catch (...) {
        }
        // The gate is free again before the caller hears the answer, so a
        // call right after this one is not refused as overlapping.
        {
          std::lock_guard lock(state->mutex);
          state->running = false;
        }
        {
          std::lock_guard lock(shared->mutex);
          shared->value = std::move(value);
          shared->done = true;
        }
        shared->done_cv.notify_all();
      }).detach();
    } catch (...) {
      std::lock_guard lock(state_->mutex);
      state_->running = false;
      return std::nullopt;
    }
    std::unique_lock lock(shared->mutex);
    if (!shared->done_cv.wait_for(lock, limit, [&] { return shared->done; })) return std::nullopt;
    return std::move(shared->value);
  }

  // Whether a reading of this gate is running now.
  bool busy() const {
    std::lock_guard lock(state_->mutex);
    return state_->running;
  }

 private:
  struct State {
    std::mutex mutex;
    bool running = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace platform
