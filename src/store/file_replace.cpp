// Whole-file replacement and removal under the file's lock, behind a
// caller's precondition.
#include "store/file_replace.h"

#include <string>
#include <utility>

#include "store/guarded_edit.h"

namespace store {

base::Outcome<void> replace_file_if(const platform::files::BeneathPath& target, std::string_view content,
                                    const Precondition& precondition, base::Clock& clock) {
  EditSteps steps;
  // steps.read is left unset, so guarded_edit hands over an empty Found and the check ignores it;
  // a precondition that compares the file's content has to read the file itself.
  steps.check = [&](const Found&) -> base::Outcome<void> { return precondition(); };
  steps.apply = [&](Found&) -> base::Outcome<Change> { return Change::replace(std::string(content)); };
  // The lock comes back inside the result, so it is held until this function returns; the new
  // revision is not passed on.
  auto edited = guarded_edit(target, clock, steps);
  if (!edited) return std::unexpected(std::move(edited.error()));
  return {};
}

base::Outcome<void> remove_file_if(const platform::files::BeneathPath& target, const Precondition& precondition,
                                   base::Clock& clock) {
  EditSteps steps;
  steps.check = [&](const Found&) -> base::Outcome<void> { return precondition(); };
  // A removal carries no bytes, and here too the precondition runs before this step is reached.
  steps.apply = [](Found&) -> base::Outcome<Change> { return Change::remove(); };
  auto removed = guarded_edit(target, clock, steps);
  if (!removed) return std::unexpected(std::move(removed.error()));
  return {};
}

}  // namespace store
