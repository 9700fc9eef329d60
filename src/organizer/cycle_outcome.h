#pragma once
// What one organizer pass did: the counts the worker reports in the "end"
// progress event, and the flags its back-off and change events follow.
#include <cstdint>

namespace organizer {

struct CycleOutcome {
  std::uint64_t proposals = 0;     // proposals journalled (filing, fields, index pages)
  std::uint64_t applied = 0;       // changes written (fields set, notes moved, pages written)
  std::uint64_t secure_count = 0;  // notes not sent to a model because they are secure
  std::uint64_t locked_count = 0;  // notes skipped because they are locked
  std::uint64_t requeued = 0;      // notes left in, or put back into, the queue
  std::uint64_t errors = 0;        // writes that failed with a sentence
  bool model_unreachable = false;  // the model could not be asked
  bool changed = false;            // a note, the journal or the state file was written
  bool stopped = false;            // the pass ended early on request
  bool operator==(const CycleOutcome&) const = default;
};

}  // namespace organizer
