/*
 * Makes each on-device request wait its turn. A caller joins the waiting list, then loops through
 * a pure admission rule with a fresh memory reading until it is admitted, cancelled or out of
 * time. Admission moves its record to the running list and returns a ticket, whose destruction
 * removes the record and wakes the sleepers. Both lists change only under the queue lock, and
 * listeners are told before that lock is released.
 */
#include "models/compute_queue.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/json.h"

namespace models::compute {

std::string queue_full_message(std::size_t waiting) {
  return fmt::format("{} local messages are already waiting for compute — let one finish or cancel one first.",
                     waiting);
}

base::OrderedJson to_json(const QueueStatus& status) {
  auto entries = [](const std::vector<StatusEntry>& list) {
    base::OrderedJson out = base::OrderedJson::array();
    for (const StatusEntry& e : list) {
      base::OrderedJson item;
      item["requestId"] = e.request_id;
      item["model"] = e.model;
      item["reason"] = e.reason;
      item["position"] = e.position;
      out.push_back(std::move(item));
    }
    return out;
  };
  base::OrderedJson out;
  out["waiting"] = entries(status.waiting);
  out["running"] = entries(status.running);
  return out;
}

Decision decide(std::size_t index, const Waiting& entry, const std::vector<Running>& running, const Knobs& knobs,
                const MemoryReading& memory) {
  if (index != 0) return {false, kReasonBehind};
  // Switching the guardrails off skips the model and memory checks but not the queue order tested
  // above.
  if (!knobs.guardrails) return {true, {}};
  bool same_model_runs = false;
  for (const Running& r : running) {
    if (r.model != entry.model) return {false, kReasonOtherModel};
    same_model_runs = true;
  }
  switch (memory.pressure) {
    case Pressure::Unmeasured:
      // With no usable numbers a request may start only on an idle machine, so the queue still
      // moves, one request at a time.
      return running.empty() ? Decision{true, {}} : Decision{false, kReasonUnmeasured};
    case Pressure::Critical:
      return {false, kReasonLowMemory};
    case Pressure::Normal:
    case Pressure::Warn:
      break;
  }
  // A model that already generates is loaded: only the request's own
  // overhead is new.
  double counted = same_model_runs ? 0.0 : static_cast<double>(entry.footprint_mb);
  // With 32768 MB in total, a footprint of 8192 and an overhead of 768 need about 27.3 percent. At
  // a reserve of 20 the request starts from about 47.3 percent free; under Warn with a multiplier
  // of 2, from about 67.3.
  double needed = memory.total_mb > 0
                      ? (counted + static_cast<double>(knobs.request_overhead_mb)) / memory.total_mb * 100.0
                      : 100.0;
  double reserve = knobs.min_free_percent * (memory.pressure == Pressure::Warn ? knobs.warn_multiplier : 1.0);
  if (memory.free_percent - needed >= reserve) return {true, {}};
  return {false, kReasonNoHeadroom};
}

Ticket& Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    // The request held so far is released before the other one is taken over. Without the self
    // check above, assigning a ticket to itself would release its own request.
    drop();
    request_id_ = std::move(other.request_id_);
    shared_ = std::move(other.shared_);
  }
  return *this;
}

void Ticket::drop() {
  if (!shared_) return;
  // Moving the pointer out makes a second drop do nothing, and the local copy keeps the queue
  // alive through the release even if this ticket was its last owner.
  std::shared_ptr<Shared> shared = std::move(shared_);
  shared_.reset();
  shared->release(request_id_);
}

std::shared_ptr<Shared> Shared::create(base::Clock& clock) { return std::shared_ptr<Shared>(new Shared(clock)); }

base::Result<Ticket> Shared::acquire(const std::string& request_id, const std::string& model,
                                     std::uint64_t footprint_mb, const Knobs& knobs,
                                     const MemoryReader& read_memory) {
  std::unique_lock lock(queue_mutex_);
  auto same_id = [&](const auto& e) { return e.request_id == request_id; };
  // Entries are found and released by id alone, so an id may appear only once across both lists.
  // This refusal leaves the cancel mark untouched, because it belongs to the request already in
  // flight.
  if (std::ranges::any_of(waiting_, same_id) || std::ranges::any_of(running_, same_id)) {
    return base::fail(std::string(kAlreadyInFlight));
  }
  // Only waiting entries count, not running ones: with a maximum of 8, a request that finds 8
  // waiting is refused.
  if (waiting_.size() >= knobs.queue_max) return base::fail(queue_full_message(waiting_.size()));
  waiting_.push_back(Waiting{request_id, model, std::string(kReasonEntered), footprint_mb, false});
  publish_locked();
  lock.unlock();

  const base::SteadyTime deadline = clock_.steady_now() + knobs.longest_wait;
  MemoryReading memory = read_memory();
  lock.lock();
  // Our request leaves the queue without running: its cancel mark, if any,
  // served its purpose.
  auto leave = [&](std::string_view sentence) -> base::Result<Ticket> {
    // The queue lock goes first because clearing the mark takes the aborted lock, and the two are
    // never held together.
    lock.unlock();
    clear_abort(request_id);
    return base::fail(std::string(sentence));
  };
  for (;;) {
    // Looked up afresh each round: the lock was dropped meanwhile, so other requests may have left
    // or moved, and an old iterator or index would be stale.
    auto it = std::ranges::find_if(waiting_, same_id);
    if (it == waiting_.end()) return leave(kCancelledWhileWaiting);
    if (it->cancelled) {
      waiting_.erase(it);
      publish_locked();
      return leave(kCancelledWhileWaiting);
    }
    auto index = static_cast<std::size_t>(it - waiting_.begin());
    Decision decision = decide(index, *it, running_, knobs, memory);
    if (decision.admit) {
      // The record is copied before the erase destroys it, and both steps share one lock hold, so
      // the duplicate check never sees the id missing from both lists.
      running_.push_back(Running{it->request_id, it->model});
      waiting_.erase(it);
      publish_locked();
      lock.unlock();
      return Ticket(request_id, shared_from_this());
    }
    // Publishing only when the reason changes keeps each poll from sending the listener an
    // identical status.
    if (it->reason != decision.reason) {
      it->reason = std::string(decision.reason);
      publish_locked();
    }
    base::SteadyTime now = clock_.steady_now();
    // Tested after the decision, so a request that can start right at its deadline still starts.
    if (now >= deadline) {
      waiting_.erase(it);
      publish_locked();
      return leave(kLetGo);
    }
    // Sleeps for the poll interval or the time left, whichever is shorter. Polling is needed
    // because freed memory signals nothing; an early wake merely runs another round.
    auto pause = std::min<std::chrono::nanoseconds>(deadline - now, knobs.poll);
    wake_.wait_for(lock, pause);
    lock.unlock();
    memory = read_memory();
    lock.lock();
  }
}

void Shared::release(const std::string& request_id) {
  {
    std::lock_guard lock(queue_mutex_);
    std::erase_if(running_, [&](const Running& r) { return r.request_id == request_id; });
    publish_locked();
  }
  wake_.notify_all();
  clear_abort(request_id);
}

void Shared::cancel(std::string_view request_id) {
  {
    // The mark goes in before the entry is flagged. In the other order the waiter could leave and
    // clear its mark first, and the mark added afterwards would hit a later request with the same
    // id.
    std::lock_guard lock(aborted_mutex_);
    aborted_.emplace(request_id);
  }
  {
    std::lock_guard lock(queue_mutex_);
    auto it = std::ranges::find_if(waiting_, [&](const Waiting& w) { return w.request_id == request_id; });
    if (it != waiting_.end()) it->cancelled = true;
    publish_locked();
  }
  wake_.notify_all();
}

base::Status Shared::prioritize(std::string_view request_id) {
  {
    std::lock_guard lock(queue_mutex_);
    auto it = std::ranges::find_if(waiting_, [&](const Waiting& w) { return w.request_id == request_id; });
    if (it == waiting_.end()) return base::fail(std::string(kNotWaiting));
    // Moves one entry to the front and keeps the others in order: A, B, C with C chosen becomes C,
    // A, B.
    std::rotate(waiting_.begin(), it, it + 1);
    publish_locked();
  }
  wake_.notify_all();
  return {};
}

QueueStatus Shared::snapshot() const {
  std::lock_guard lock(queue_mutex_);
  return snapshot_locked();
}

QueueStatus Shared::snapshot_locked() const {
  QueueStatus status;
  std::int64_t position = 0;
  for (const Waiting& w : waiting_) status.waiting.push_back({w.request_id, w.model, w.reason, position++});
  for (const Running& r : running_) status.running.push_back({r.request_id, r.model, "", 0});
  return status;
}

void Shared::publish_locked() {
  std::lock_guard lock(listener_mutex_);
  if (!listener_) return;
  base::OrderedJson status;
  try {
    status = to_json(snapshot_locked());
  } catch (const std::exception&) {
    return;  // a record that cannot become JSON is not sent
  }
  listener_(status);
}

bool Shared::is_aborted(std::string_view request_id) const {
  std::lock_guard lock(aborted_mutex_);
  return aborted_.contains(request_id);
}

void Shared::clear_abort(std::string_view request_id) {
  std::lock_guard lock(aborted_mutex_);
  if (auto it = aborted_.find(request_id); it != aborted_.end()) aborted_.erase(it);
}

void Shared::set_listener(StatusListener listener) {
  // Declared outside the lock's scope, so the earlier listener is destroyed after the lock is
  // released. Since publishing calls the listener under that lock, the old one is no longer
  // running once this method returns.
  StatusListener old;
  {
    std::lock_guard lock(listener_mutex_);
    old = std::exchange(listener_, std::move(listener));
  }
}

}  // namespace models::compute
