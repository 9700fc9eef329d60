#include "organizer/note_filing.h"

#include <errno.h>
#include <sys/stat.h>

#include <system_error>

#include <fmt/format.h>

#include "base/sys_error.h"
#include "base/unicode.h"
#include "organizer/librarian_enabled_store.h"
#include "organizer/librarian_write_guard.h"
#include "platform/atomic_write.h"
#include "store/corpus_store.h"
#include "store/front_matter.h"
#include "store/store_edit.h"
#include "store/notes.h"
#include "store/paths.h"
#include "store/readers.h"

namespace organizer {
using corpus::NoteMeta;
using corpus::ParsedNote;

base::Result<NoteMeta> filer_move(corpus::CorpusStore& store, std::string_view reference,
                                  std::string_view target_folder) {
  if (auto enabled = librarian_enabled(store); !enabled) return base::fail(enabled.error());
  auto rel = store.resolve_note_rel(reference);
  if (!rel) return base::fail(rel.error());
  if (auto guard = librarian_write_guard(store, *rel); !guard) return base::fail(guard.error());
  if (auto guard = librarian_write_guard(store, target_folder); !guard) return base::fail(guard.error());
  if (corpus::folder_of_rel(*rel) == target_folder) return base::fail(fmt::format("already in {}", target_folder));
  auto abs = store.place(*rel);
  if (!abs) return base::fail(abs.error());
  // The note is read and moved under its lock, so a writer cannot change
  // its id or its text between the two.
  std::optional<base::Result<NoteMeta>> moved;
  corpus::EditSteps steps;
  steps.read = corpus::read_bytes([&](const std::error_code& error) {
    return fmt::format("read {}: {}", *rel, base::system_error_text(error));
  });
  steps.check = corpus::utf8_or(fmt::format("read {}: stream did not contain valid UTF-8", *rel));
  steps.apply = [&](corpus::Found& bytes) -> base::Outcome<corpus::Change> {
    ParsedNote parsed = corpus::parse_frontmatter(*bytes);
    if (!parsed.frontmatter || !parsed.frontmatter->id || parsed.frontmatter->id->empty()) {
      return base::fail("note has no id");
    }
    moved = store.notes().relocate_note(*parsed.frontmatter->id, *rel, target_folder);
    return corpus::Change::done();
  };
  auto edited = corpus::guarded_edit(*abs, store.clock(), steps);
  if (!edited) return base::fail(std::move(edited.error().sentence));
  return std::move(*moved);
}

base::Result<NoteMeta> file_note(corpus::CorpusStore& store, std::string_view reference) {
  if (auto enabled = librarian_enabled(store); !enabled) return base::fail(enabled.error());
  auto rel = store.resolve_note_rel(reference);
  if (!rel) return base::fail(rel.error());
  auto note = store.place(*rel);
  if (!note) return base::fail(note.error());
  auto bytes = fsutil::read_file_bytes(*note);
  if (!bytes) return base::fail(fmt::format("read {}: {}", *rel, base::system_error_text(bytes.error())));
  if (!base::is_valid_utf8(*bytes)) return base::fail(fmt::format("read {}: stream did not contain valid UTF-8", *rel));
  ParsedNote parsed = corpus::parse_frontmatter(*bytes);
  std::string value;
  if (parsed.frontmatter) {
    for (const auto& line : parsed.frontmatter->lines) {
      auto key = corpus::frontmatter_line_key(line);
      if (!key || base::trim(*key) != "area") continue;
      value = std::string(base::trim(std::string_view(line).substr(key->size() + 1)));
      break;
    }
  }
  if (value.empty()) return base::fail("note has no `area` to file into");

  std::string area = value;
  if (std::size_t slash = value.find('/'); slash != std::string::npos) {
    std::string_view word = std::string_view(value).substr(0, slash);
    std::string_view group = base::trim(std::string_view(value).substr(slash + 1));
    bool valid = base::ascii_iequals(word, "people") && group.find('/') == std::string_view::npos;
    std::optional<std::string> named;
    if (valid) {
      for (const auto& known : store.librarian_rules().groups) {
        if (base::ascii_iequals(known, group)) {
          named = known;
          break;
        }
      }
    }
    if (!named) return base::fail(fmt::format("invalid area: {}", value));
    area = "People/" + *named;
  }
  if (area.find("..") != std::string::npos) return base::fail(fmt::format("invalid area: {}", area));
  return filer_move(store, *rel, "wiki/" + area);
}

base::Status write_area_index(corpus::CorpusStore& store, std::string_view area, std::string_view body) {
  if (auto enabled = librarian_enabled(store); !enabled) return enabled;
  if (area.find('/') != std::string_view::npos || area.find("..") != std::string_view::npos ||
      base::trim(area).empty()) {
    return base::fail(fmt::format("invalid area: {}", area));
  }
  const std::string rel = fmt::format("wiki/{}/_index.md", area);
  auto root = store.open_root();
  if (!root) return base::fail(root.error());
  auto abs = fsutil::BeneathPath::from_relative(*root, rel);
  auto folder = fsutil::BeneathPath::from_relative(*root, fmt::format("wiki/{}", area));
  if (!abs || !folder) return base::fail(fmt::format("invalid area: {}", area));
  auto create_folder = [&]() -> base::Status {
    if (auto made = fsutil::create_folders(*folder); !made) {
      return base::fail(fmt::format("create wiki/{}: {}", area, base::system_error_text(made.error())));
    }
    return {};
  };
  auto found = fsutil::stat_at(*folder);
  if (!found || !S_ISDIR(found->st_mode)) {
    // The lock file lives beside the index, so a new area's folder must
    // exist before the lock can be taken; a missing index needs no removal.
    if (body.empty()) return {};
    if (auto guard = librarian_write_guard(store, rel); !guard) return guard;
    if (auto made = create_folder(); !made) return made;
  }
  auto apply = [&](corpus::Found&) -> base::Outcome<corpus::Change> {
    if (auto guard = librarian_write_guard(store, rel); !guard) return base::fail(std::move(guard.error()));
    if (!body.empty()) {
      if (auto made = create_folder(); !made) return base::fail(std::move(made.error()));
      return corpus::Change::replace(std::string(body));
    }
    // An empty body takes the index away, whatever stands in its place.
    store.suppress()->mark(abs->absolute());
    auto existing = fsutil::stat_at(*abs);
    if (!existing) return corpus::Change::keep();
    auto removed = S_ISDIR(existing->st_mode) ? fsutil::remove_folder(*abs) : fsutil::remove_file(*abs);
    if (!removed && removed.error() != ENOENT) {
      return base::fail(fmt::format("remove {}: {}", rel, base::system_error_text(removed.error())));
    }
    return corpus::Change::done();
  };
  return corpus::edit_status(corpus::edit_file(store, *abs, {.read = nullptr, .apply = apply, .suppress = true}));
}

}  // namespace organizer
