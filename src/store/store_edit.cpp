/*
 * Builds the steps of a guarded edit from a writer's FileEdit and hands them to guarded_edit,
 * which runs them. The requested checks are folded into one step that stops at the first failure.
 * replace_whole_file goes to guarded_edit directly, since it has a root but no store.
 */
#include "store/store_edit.h"

#include <utility>

#include "base/sys_error.h"
#include "store/corpus_store.h"
#include "store/paths.h"

namespace store {

ReadStep read_system_bytes() {
  return read_bytes([](const std::error_code& error) { return base::system_error_text(error); });
}

base::Outcome<Edited> edit_file(CorpusStore& store, const platform::files::BeneathPath& place, FileEdit edit) {
  EditSteps steps;
  steps.read = std::move(edit.read);
  if (edit.utf8 || edit.expected_revision || edit.check) {
    // An empty CheckStep stands for a check that was not asked for; the loop below skips it.
    CheckStep utf8 = edit.utf8 ? utf8_or(std::move(*edit.utf8)) : CheckStep();
    CheckStep revision = edit.expected_revision ? revision_matches(std::move(*edit.expected_revision)) : CheckStep();
    steps.check = [utf8 = std::move(utf8), revision = std::move(revision),
                   own = std::move(edit.check)](const Found& found) -> base::Outcome<void> {
      // The order picks the sentence: a file that is not UTF-8 and also has a stale revision is
      // reported as not UTF-8.
      for (const CheckStep* check : {&utf8, &revision, &own}) {
        if (!*check) continue;
        if (auto passed = (*check)(found); !passed) return passed;
      }
      return {};
    };
  }
  steps.apply = std::move(edit.apply);
  // Holds references to store and place, so both must live until guarded_edit returns.
  if (edit.suppress) steps.before_write = [&store, &place] { store.suppress()->mark(place.absolute()); };
  steps.read_back = std::move(edit.read_back);
  return guarded_edit(place, store.clock(), steps);
}

base::Outcome<Edited> edit_file(CorpusStore& store, std::string_view rel, FileEdit edit) {
  auto place = store.place(rel);
  if (!place) return base::fail(std::move(place.error()));
  return edit_file(store, *place, std::move(edit));
}

// Only the sentence survives; a caller that must tell a conflict from other failures needs the
// Outcome itself.
base::Status edit_status(base::Outcome<Edited> edited) {
  if (!edited) return base::fail(std::move(edited.error().sentence));
  return {};
}

base::Status replace_whole_file(const platform::files::RootDir& root, std::string_view rel, std::string_view text,
                                base::Clock& clock, platform::files::FileSystem& fs) {
  auto place = resolve_in_root(root, rel);
  if (!place) return base::fail(std::move(place.error()));
  EditSteps steps;
  // Ignores what was found, and no check is set, so the old content cannot stop the replacement.
  steps.apply = [&](Found&) -> base::Outcome<Change> { return Change::replace(std::string(text)); };
  auto edited = guarded_edit(*place, clock, steps, fs);
  if (!edited) return base::fail(std::move(edited.error().sentence));
  return {};
}

}  // namespace store
