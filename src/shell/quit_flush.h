#pragma once
// The save handshake's record: before the application quits, restarts or
// replaces the vault under the windows, every window is asked to save and
// answers once; this record tracks the current attempt. One lock guards the
// fields and `answered` is signalled whenever an answer is counted.
//
// Invariants: attempt ids are never 0 once an attempt was made; an attempt is
// open exactly while `pending` is above 0, and at most one is open at a time.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace shell {

struct QuitFlush {
  struct Attempt {
    // The non-blank error texts of the current attempt, in arrival order.
    std::vector<std::string> failures;
    // The current (or last) attempt's id; 0 only before the first.
    std::uint64_t attempt = 0;
    // Windows of the current attempt that have not answered yet.
    std::size_t pending = 0;
    // Some window of the current attempt could not save.
    bool failed = false;
  };

  std::mutex mutex;
  std::condition_variable answered;
  Attempt state;
};

}  // namespace shell
