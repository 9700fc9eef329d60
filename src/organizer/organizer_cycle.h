#pragma once
// One pass of the Librarian over the active vault: the notes waiting in the
// organizer's queue are taken in byte order; each is classified (missing,
// locked, secure, still being edited, already settled), then a note of the
// intake folder is filed into an area and every note is enriched with a
// summary, tags and related links; at the end the area index pages are
// rebuilt or proposed.
//
// The pass gives way: before every note it re-reads the trust level, honours
// a stop request and the Librarian's off switch, and asks the work gate;
// every write first checks that the note's body is still the one the model
// saw. A note it does not finish stays queued for the next pass. The first
// model that cannot be reached ends the loop (the index step still runs).
//
// Runs on the organizer's worker thread only, one pass at a time.
#include <filesystem>
#include <functional>
#include <string>

#include "base/clock.h"
#include "base/result.h"
#include "organizer/cycle_outcome.h"
#include "organizer/model_ask.h"

namespace store {
class CorpusState;
}

namespace organizer {

class OrganizerHandle;

struct CycleContext {
  store::CorpusState& registry;
  std::string root_id;
  std::filesystem::path root;       // the root's folder
  const OrganizerHandle& handle;
  std::function<bool()> may_work;   // the work gate, with the pass's probe and forced flag
  ModelSelection selection;
  ModelAsker& model;
  base::Clock& clock;
};

// Errors (the pass stops; what was written stays): "corpus lock poisoned",
// "corpus root unavailable: {}", the state file's read error, a failed
// settle-and-save of a note, a failed index step.
base::Result<CycleOutcome> run_cycle(const CycleContext& context);

}  // namespace organizer
