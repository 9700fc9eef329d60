#pragma once
// The compute queue: when one on-device chat request may start generating.
//
// Requests are admitted strictly in arrival order (only the head may start),
// only requests for the model already generating may run beside it, and a
// request starts only while this machine keeps the configured share of its
// memory free once the model (unless already loaded) and the request's own
// overhead are counted. A request that may not start waits inside
// Shared::acquire with a visible reason; the user can cancel it or move it to
// the front, and one that waits longer than the knobs allow is let go. Every
// change is handed to the status listener (the shell turns it into the
// velkin:local-queue event for the "main" and "chat" windows).
//
// Locks: the queue lock (both lists, with the condition variable the waiters
// sleep on), then the listener lock inside it while publishing; the aborted
// set has its own lock, never held together with another. The listener runs
// under both and must not call back into the queue. Memory is read with no
// lock held. Waiters are woken (all at once) by a release, a cancel and a
// prioritise; admissions and arrivals wake nobody, so a waiter that becomes
// the head notices at its next poll.
//
// Cancel marks (the aborted set, which a streamed reply checks after every
// line) are cleared when the request that carries the id ends: its ticket is
// dropped, or it leaves the waiting list cancelled or let go. A later request
// that reuses the id therefore starts unmarked. A cancel for an id that is
// not in flight keeps its mark until a request with that id ends, so a
// cancel that overtakes its own request still stops it.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/json_fwd.h"
#include "base/result.h"
#include "models/compute_knobs.h"
#include "models/memory_reading.h"

namespace models::compute {

inline constexpr std::string_view kQueueLockPoisoned = "compute queue lock poisoned";
inline constexpr std::string_view kAlreadyInFlight = "that local request is already in flight.";
inline constexpr std::string_view kCancelledWhileWaiting =
    "This local message was cancelled while it waited for compute.";
inline constexpr std::string_view kLetGo =
    "This local message waited for compute longer than expected and was let go — try again, or prioritize it next "
    "time.";
inline constexpr std::string_view kNotWaiting = "that message isn't waiting for compute anymore.";
// "{} local messages are already waiting for compute — let one finish or cancel one first."
std::string queue_full_message(std::size_t waiting);

// The wait reasons, in the order the admission rule tries them.
inline constexpr std::string_view kReasonEntered = "queued — checking this Mac's compute headroom";
inline constexpr std::string_view kReasonBehind = "queued — another local message is ahead of this one";
inline constexpr std::string_view kReasonOtherModel = "queued — another local model is still generating";
inline constexpr std::string_view kReasonUnmeasured =
    "queued — can't measure this Mac's memory, so local messages run one at a time";
inline constexpr std::string_view kReasonLowMemory = "queued — this Mac is low on memory right now";
inline constexpr std::string_view kReasonNoHeadroom = "queued — not enough compute headroom right now";

struct Waiting {
  std::string request_id;
  std::string model;
  std::string reason;
  std::uint64_t footprint_mb = 0;  // counted unless the model already runs
  bool cancelled = false;
};

struct Running {
  std::string request_id;
  std::string model;
};

struct StatusEntry {
  std::string request_id;
  std::string model;
  std::string reason;  // "" for a running entry
  std::int64_t position = 0;  // index in the waiting list; 0 for a running entry
};

// Waiting entries head first, running entries in admission order.
struct QueueStatus {
  std::vector<StatusEntry> waiting;
  std::vector<StatusEntry> running;
};

// {"waiting": [...], "running": [...]}, each entry
// {"requestId", "model", "reason", "position"}.
base::OrderedJson to_json(const QueueStatus& status);

// What the admission rule decides for the head of the queue, given what
// runs and the memory reading; pure, so the rule is tested as a table.
struct Decision {
  bool admit = false;
  std::string_view reason;  // when not admitted
};
Decision decide(std::size_t index, const Waiting& entry, const std::vector<Running>& running, const Knobs& knobs,
                const MemoryReading& memory);

using StatusListener = std::function<void(const base::OrderedJson& status)>;

class Shared;

// An admitted request. Dropping it (or drop()) releases the request and
// wakes the waiters.
class Ticket {
 public:
  Ticket(std::string request_id, std::shared_ptr<Shared> shared)
      : request_id_(std::move(request_id)), shared_(std::move(shared)) {}
  Ticket(Ticket&&) noexcept = default;
  Ticket& operator=(Ticket&& other) noexcept;
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;
  ~Ticket() { drop(); }

  const std::string& request_id() const { return request_id_; }
  void drop();

 private:
  std::string request_id_;
  std::shared_ptr<Shared> shared_;
};

class Shared : public std::enable_shared_from_this<Shared> {
 public:
  // Made only as a shared object (tickets keep it alive).
  static std::shared_ptr<Shared> create(base::Clock& clock = base::real_clock());

  // Blocks until the request is admitted (a Ticket), refused, cancelled or
  // let go (the sentences above). Runs on a worker thread, never the main
  // thread.
  base::Result<Ticket> acquire(const std::string& request_id, const std::string& model, std::uint64_t footprint_mb,
                               const Knobs& knobs, const MemoryReader& read_memory);

  // local_queue_cancel: marks the id aborted, marks its waiting entry
  // cancelled (if any), publishes and wakes the waiters. Always succeeds.
  void cancel(std::string_view request_id);
  // local_queue_prioritize: moves the waiting entry to the head; kNotWaiting
  // (nothing published) when no entry waits under the id.
  base::Status prioritize(std::string_view request_id);

  QueueStatus snapshot() const;
  bool is_aborted(std::string_view request_id) const;
  void clear_abort(std::string_view request_id);

  // Installs the listener, dropping any earlier one.
  void set_listener(StatusListener listener);

 private:
  explicit Shared(base::Clock& clock) : clock_(clock) {}
  friend class Ticket;
  void release(const std::string& request_id);
  QueueStatus snapshot_locked() const;
  void publish_locked();

  base::Clock& clock_;
  mutable std::mutex queue_mutex_;
  std::condition_variable wake_;
  std::deque<Waiting> waiting_;
  std::vector<Running> running_;

  mutable std::mutex aborted_mutex_;
  std::set<std::string, std::less<>> aborted_;

  std::mutex listener_mutex_;
  StatusListener listener_;
};

// The process-wide state object: one queue for the application's lifetime.
class ComputeState {
 public:
  explicit ComputeState(base::Clock& clock = base::real_clock()) : shared_(Shared::create(clock)) {}
  const std::shared_ptr<Shared>& shared() const { return shared_; }

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace models::compute
