// The compute queue's own cost per on-device request: enqueue, admission
// under the memory rule, release; beside a plain mutex and condition
// variable FIFO (one runner at a time, head first) doing the same handoff in
// the same run. Memory is read through a reader that answers at once, so the
// figure is the queue's bookkeeping alone, not /proc reads.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "base/json.h"
#include "models/compute_queue.h"

namespace {

models::compute::MemoryReading ample() { return {65536, 90, models::compute::Pressure::Normal}; }

void BM_ComputeQueue(benchmark::State& state) {
  auto shared = models::compute::Shared::create();
  if (state.range(0) != 0) shared->set_listener([](const base::OrderedJson& status) { benchmark::DoNotOptimize(&status); });
  models::compute::Knobs knobs;
  models::compute::MemoryReader reader = ample;
  std::uint64_t n = 0;
  for (auto _ : state) {
    auto ticket = shared->acquire("request-" + std::to_string(n++), "gemma-3-12b-it-qat-4bit", 8192, knobs, reader);
    if (!ticket) state.SkipWithError(ticket.error().c_str());
    ticket->drop();
  }
  state.SetLabel(state.range(0) != 0 ? "with status listener" : "no listener");
}
BENCHMARK(BM_ComputeQueue)->Arg(0)->Arg(1);

// The peer: a ticket FIFO with one runner at a time.
class PlainFifo {
 public:
  void enter() {
    std::unique_lock lock(mutex_);
    std::uint64_t mine = next_++;
    queue_.push_back(mine);
    wake_.wait(lock, [&] { return queue_.front() == mine && running_ == 0; });
    queue_.pop_front();
    ++running_;
  }
  void leave() {
    {
      std::lock_guard lock(mutex_);
      --running_;
    }
    wake_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::uint64_t> queue_;
  std::uint64_t next_ = 0;
  int running_ = 0;
};

void BM_PlainMutexFifo(benchmark::State& state) {
  PlainFifo fifo;
  for (auto _ : state) {
    fifo.enter();
    fifo.leave();
  }
}
BENCHMARK(BM_PlainMutexFifo);

}  // namespace

BENCHMARK_MAIN();
