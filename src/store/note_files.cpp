// Whole-file note writes for writers other than the editor.
#include "store/note_files.h"

#include <errno.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "base/sys_error.h"
#include "store/corpus_store.h"
#include "store/guarded_edit.h"
#include "store/paths.h"
#include "store/store_edit.h"
#include "store/suppress_set.h"

namespace store {

// Picks its branch by `body`: text becomes a replacement that the guarded edit writes, while an
// empty body is handled inside the apply step, which removes the file itself and reports the work
// as done or not needed.
base::Status write_or_remove_note(CorpusStore& store, std::string_view rel, std::string_view body,
                                  const std::function<base::Status()>& may_write) {
  auto root = store.open_root();
  if (!root) return base::fail(root.error());
  // A note at the root has no slash and gets an empty folder path; "areas/work.md" gets "areas".
  const std::size_t slash = rel.rfind('/');
  const std::string_view folder_rel = slash == std::string_view::npos ? std::string_view() : rel.substr(0, slash);
  auto file = platform::files::BeneathPath::from_relative(*root, rel);
  auto folder = platform::files::BeneathPath::from_relative(*root, folder_rel);
  if (!file || !folder) return base::fail(fmt::format("invalid path: {}", rel));
  auto create_folder = [&]() -> base::Status {
    if (auto made = platform::files::create_folders(*folder); !made) {
      return base::fail(fmt::format("create {}: {}", folder_rel, base::system_error_text(made.error())));
    }
    return {};
  };
  auto found = platform::files::stat_at(*folder);
  if (!found || !S_ISDIR(found->st_mode)) {
    // The lock file lives beside the note, so a new folder must exist before
    // the lock can be taken; a missing note needs no removal.
    if (body.empty()) return {};
    if (auto allowed = may_write(); !allowed) return allowed;
    if (auto made = create_folder(); !made) return made;
  }
  EditSteps steps;
  steps.apply = [&](Found&) -> base::Outcome<Change> {
    // Asked again because the answer may have changed while the lock was awaited.
    if (auto allowed = may_write(); !allowed) return base::fail(std::move(allowed.error()));
    if (!body.empty()) {
      // The folder was there or was made above, but may have gone since.
      if (auto made = create_folder(); !made) return base::fail(std::move(made.error()));
      return Change::replace(std::string(body));
    }
    // An empty body takes the note away, whatever stands in its place.
    store.suppress()->mark(file->absolute());
    auto existing = platform::files::stat_at(*file);
    if (!existing) return Change::keep();
    auto removed =
        S_ISDIR(existing->st_mode) ? platform::files::remove_folder(*file) : platform::files::remove_file(*file);
    // A file that vanished between the stat and the removal counts as removed.
    if (!removed && removed.error() != ENOENT) {
      return base::fail(fmt::format("remove {}: {}", rel, base::system_error_text(removed.error())));
    }
    return Change::done();
  };
  // This mark is for the replacement the edit writes; the removal branch deletes within apply and
  // so marks the path itself, before the file goes.
  steps.before_write = [&] { store.suppress()->mark(file->absolute()); };
  auto edited = guarded_edit(*file, store.clock(), steps);
  if (!edited) return base::fail(std::move(edited.error().sentence));
  return {};
}

base::Status write_note_file(const platform::files::RootDir& root, std::string_view rel, std::string_view text,
                             base::Clock& clock, platform::files::FileSystem& fs) {
  return replace_whole_file(root, rel, text, clock, fs);
}

base::Result<platform::files::RenameOutcome> create_note_file(const platform::files::BeneathPath& target,
                                                              std::string_view text, std::string_view temp_prefix) {
  return platform::files::write_atomic_new(target, text, temp_prefix);
}

// The answer is a view into `text`, so it lives no longer than that. In "---\nid: 7\n---\nHi" the
// closing marker is found at 9 and the block is the first 14 characters.
std::optional<std::string_view> leading_block(std::string_view text) {
  if (!text.starts_with("---\n")) return std::nullopt;
  // The search starts after the opening line, whose line break therefore cannot serve as the
  // closing marker's: "---\n---\n" holds no block.
  const std::size_t close = text.find("\n---\n", 4);
  if (close == std::string_view::npos) return std::nullopt;
  return text.substr(0, close + 5);
}

base::Status set_body_keeping_block(
    const platform::files::RootDir& root, std::string_view rel, std::string_view body,
    const std::function<std::string()>& fresh_note,
    const std::function<std::optional<std::string>(const platform::files::BeneathPath&)>& read, base::Clock& clock,
    std::string_view temp_prefix) {
  auto target = platform::files::BeneathPath::from_relative(root, rel);
  if (!target) return base::fail("invalid path: " + std::string(rel));
  // The lock file lives beside the note, so the folder must exist before the edit starts.
  if (auto made = platform::files::create_folders(target->parent()); !made) {
    return base::fail(
        fmt::format("create {}: {}", target->parent().absolute().string(), base::system_error_text(made.error())));
  }
  EditSteps steps;
  steps.read = [&](const platform::files::BeneathPath& at) -> base::Outcome<Found> { return Found(read(at)); };
  steps.apply = [&](Found& existing) -> base::Outcome<Change> {
    if (existing) {
      // `block` points into `existing`, so both parts are copied into a new string before the
      // replacement is handed over.
      if (auto block = leading_block(*existing)) return Change::replace(std::string(*block) + std::string(body));
    }
    // `body` is not added on this path, so `fresh_note` has to supply the whole file, its text
    // included.
    return Change::replace(fresh_note());
  };
  steps.temp_prefix = temp_prefix;
  auto edited = guarded_edit(*target, clock, steps);
  if (!edited) return base::fail(std::move(edited.error().sentence));
  return {};
}

}  // namespace store
