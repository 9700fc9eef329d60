// Writing Main and the named views, keeping the notes' `view_tag` lines and
// the vault's .gitignore in step, and seeding a first Main tree.
#include <fmt/format.h>

#include <system_error>
#include <unordered_map>

#include "base/sys_error.h"
#include "base/unicode.h"
#include "store/readers.h"
#include "platform/atomic_write.h"
#include "store/corpus_store.h"
#include "store/front_matter.h"
#include "store/item_files_internal.h"
#include "store/store_edit.h"
#include "store/main_views.h"
#include "store/paths.h"
#include "store/tree_functions.h"
#include "store/tree_parse.h"
#include "store/tree_write.h"

namespace store {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMainRel = ".velkin/main.json";
constexpr std::string_view kViewsRel = ".velkin/views.json";
constexpr std::string_view kViewTagKey = "view_tag";

// The Main record that the views writer extends: an absent or "{}" file is
// the empty Main; anything else must be a writable Main.
base::Result<store::ReferenceManifest> main_for_views(std::string_view text) {
  std::string_view trimmed = base::trim(text);
  if (trimmed.empty() || trimmed == "{}") return store::ReferenceManifest{};
  auto main = store::parse_reference_manifest(text);
  if (!main) return base::fail(store::main_manifest_error(main.error()));
  if (main->version != 1) {
    return base::fail(fmt::format("Main format v{} is not writable by this Velkin build", main->version));
  }
  return main;
}

// The note text with its `view_tag` lines replaced by one naming `view`, or
// with none left when `view` is none. None when there is nothing to do: a
// note without a block that joins no view keeps its text as it is.
std::optional<std::string> retagged(std::string_view text, const std::optional<std::string>& view) {
  ParsedNote parsed = parse_frontmatter(text);
  if (!parsed.frontmatter && !view) return std::nullopt;
  NoteFrontmatter frontmatter = parsed.frontmatter.value_or(NoteFrontmatter{});
  std::erase_if(frontmatter.lines, [](const std::string& line) {
    auto key = frontmatter_line_key(line);
    return key && *key == kViewTagKey;
  });
  if (view) frontmatter.lines.push_back(fmt::format("{}: {}", kViewTagKey, *view));
  std::string rendered = render_frontmatter(frontmatter, parsed.body);
  if (rendered == text) return std::nullopt;
  return rendered;
}

struct TagTarget {
  std::string rel;
  platform::files::BeneathPath place;
  std::optional<std::string> view;
};

// Whether `contents` may be stored as the Main file.
base::Status writable_main(std::string_view contents) {
  auto main = store::parse_reference_manifest(contents);
  if (!main) return base::fail(store::main_manifest_error(main.error()));
  if (main->version != 1) {
    return base::fail(fmt::format("Main format v{} is not writable by this Velkin build", main->version));
  }
  return {};
}

}  // namespace

base::Status write_main_file(const platform::files::RootDir& root, std::string_view contents, base::Clock& clock,
                             platform::files::FileSystem& fs) {
  if (auto writable = writable_main(contents); !writable) return writable;
  return replace_whole_file(root, kMainRel, contents, clock, fs);
}

base::Status MainViews::write_main(std::string_view contents) {
  if (auto writable = writable_main(contents); !writable) return writable;
  auto place = resolve_in_root(store_.root(), kMainRel);
  if (!place) return base::fail(place.error());
  store_.suppress()->mark(place->absolute());
  if (auto written = store_.dot_write("main", contents); !written) return written;
  return gitignore_keep_manifests();
}

base::Status MainViews::write_main_locked(std::string_view contents) {
  auto place = resolve_in_root(store_.root(), kMainRel);
  if (!place) return base::fail(place.error());
  auto apply = [&](Found&) -> base::Outcome<Change> {
    if (auto written = write_main(contents); !written) return base::fail(std::move(written.error()));
    return Change::done();
  };
  return edit_status(edit_file(store_, *place, {.read = nullptr, .apply = apply}));
}

base::Status MainViews::edit_manifest(std::string_view name,
                                      const std::function<base::Result<std::string>(std::string_view)>& edit) {
  auto path = resolve_in_root(store_.root(), fmt::format(".velkin/{}.json", name));
  if (!path) return base::fail(path.error());
  EditSteps steps;
  steps.read = [&](const platform::files::BeneathPath&) -> base::Outcome<Found> {
    auto text = store_.dot_read(name);
    if (!text) return base::fail(text.error());
    return std::move(*text);
  };
  steps.apply = [&](Found& text) -> base::Outcome<Change> {
    auto out = edit(*text);
    if (!out) return base::fail(std::move(out.error()));
    auto stored = name == "main" ? write_main(*out) : write_views(*out);
    if (!stored) return base::fail(std::move(stored.error()));
    return Change::done();
  };
  auto edited = guarded_edit(*path, store_.clock(), steps);
  if (!edited) return base::fail(std::move(edited.error().sentence));
  return {};
}

base::Status MainViews::write_views(std::string_view contents) {
  if (store_.out_of_range()) return base::fail(std::string(kOutOfRangeRefusal));
  if (store_.read_only()) return base::fail(std::string(kReadOnlyRefusal));

  auto views = store::parse_views_manifest(contents);
  if (!views) return base::fail(fmt::format("invalid views manifest: {}", views.error()));
  auto new_map = view_membership(*views);
  if (!new_map) return base::fail(new_map.error());

  auto old_text = store_.dot_read("views");
  if (!old_text) return base::fail(old_text.error());
  ViewTagMap old_map;
  if (auto old_views = store::parse_views_manifest(*old_text)) {
    if (auto map = view_membership(*old_views)) old_map = std::move(*map);
  }

  // Every view member is also placed in Main.
  auto main_text = store_.dot_read("main");
  if (!main_text) return base::fail(main_text.error());
  auto main = main_for_views(*main_text);
  if (!main) return base::fail(main.error());
  bool main_grew = false;
  for (const auto& [reference, view] : new_map->entries()) {
    if (store::tree_contains(main->tree, reference)) continue;
    main->tree.push_back(store::ReferenceNode::leaf(reference));
    main_grew = true;
  }
  if (main_grew) {
    auto text = store::reference_manifest_to_json(*main);
    if (!text) return base::fail(text.error());
    if (auto written = write_main_locked(*text + "\n"); !written) return written;
  }

  // The notes to retag: members of a view before or after. Several references
  // may name one note (its id and its path); the note then takes the first
  // view the new file gives it, so it is rewritten once and with one answer.
  // One root handle for every note touched.
  auto root = platform::files::RootDir::open(store_.root());
  if (!root) return base::fail(root.error());
  std::vector<TagTarget> targets;
  std::unordered_map<std::string, std::size_t> target_of_rel;
  auto add_target = [&](const std::string& reference, const std::string* view) {
    auto rel = store_.resolve_note_rel(reference);
    if (!rel || fs::path(*rel).extension() != ".md") return;
    // A views write changes notes only where the store's writers may write:
    // never in a contract's reserved files, nor in a read-only lane.
    if (!store_.ensure_writable(*rel)) return;
    auto place = resolve_in_root(*root, *rel);
    if (!place) return;
    auto [it, fresh] = target_of_rel.emplace(*rel, targets.size());
    if (fresh) {
      targets.push_back(TagTarget{*rel, std::move(*place), view ? std::optional<std::string>(*view) : std::nullopt});
    } else if (!targets[it->second].view && view) {
      targets[it->second].view = *view;
    }
  };
  for (const auto& [reference, view] : new_map->entries()) add_target(reference, &view);
  for (const auto& [reference, view] : old_map.entries()) add_target(reference, new_map->find(reference));

  auto views_place = resolve_in_root(*root, kViewsRel);
  if (!views_place) return base::fail(views_place.error());
  std::optional<std::string> backup;
  if (auto bytes = platform::files::read_file_bytes(*views_place)) backup = std::move(*bytes);

  std::vector<ViewTagChange> changes;
  for (const auto& target : targets) {
    std::optional<ViewTagChange> change;
    auto retag = [&](Found& bytes) -> base::Outcome<Change> {
      if (!bytes) return Change::keep();
      auto text = retagged(*bytes, target.view);
      if (!text) return Change::keep();
      change = ViewTagChange{target.rel, std::move(*bytes), *text};
      return Change::replace(std::move(*text));
    };
    // A note removed since the listing has no line to keep in step.
    auto tagged = edit_file(store_, target.place,
                            {.read = read_bytes_or_none([&](const std::error_code& error) {
                               return fmt::format("read {}: {}", target.rel, base::system_error_text(error));
                             }),
                             .utf8 = fmt::format("read {}: {}", target.rel, kNotUtf8Text),
                             .apply = retag,
                             .suppress = true});
    if (!tagged) {
      rollback_view_tags(changes);
      return base::fail(std::move(tagged.error().sentence));
    }
    if (change) changes.push_back(std::move(*change));
  }

  store_.suppress()->mark(views_place->absolute());
  if (auto written = store_.dot_write("views", contents); !written) {
    rollback_view_tags(changes);
    return written;
  }
  if (auto kept = gitignore_keep_manifests(); !kept) {
    rollback_view_tags(changes);
    store_.suppress()->mark(views_place->absolute());
    if (backup) {
      (void)platform::files::write_atomic(*views_place, *backup, platform::files::kWritePrefix);
    } else {
      (void)platform::files::remove_file(*views_place);
    }
    return kept;
  }
  return {};
}

void MainViews::rollback_view_tags(const std::vector<ViewTagChange>& changes) {
  if (changes.empty()) return;
  auto root = platform::files::RootDir::open(store_.root());
  if (!root) return;
  for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
    auto place = resolve_in_root(*root, change->rel);
    if (!place) continue;
    // Someone wrote the note since: their text wins over our undo.
    auto undo = [&](Found& bytes) -> base::Outcome<Change> {
      if (!bytes || *bytes != change->written) return Change::keep();
      return Change::replace(change->before);
    };
    (void)edit_file(store_, *place, {.read = read_if_readable(), .apply = undo, .suppress = true});
  }
}

base::Status MainViews::seed_main_from_disk_if_missing() {
  auto place = resolve_in_root(store_.root(), kMainRel);
  if (!place) return base::fail(place.error());
  if (platform::files::stat_at(*place)) return {};
  // A vault the user connected read-only (or one of a newer format) is not
  // written, not even to give it a first Main.
  if (store_.out_of_range()) return base::fail(std::string(kOutOfRangeRefusal));
  if (store_.read_only()) return base::fail(std::string(kReadOnlyRefusal));
  auto listing = store_.list();
  if (!listing) return base::fail(listing.error());
  store::ReferenceManifest main{.version = 1, .tree = main_tree_from_listing(*listing, std::nullopt)};
  auto text = store::reference_manifest_to_json(main);
  if (!text) return base::fail(text.error());
  // A Main that appeared meanwhile (another process seeding it) is kept.
  auto written = platform::files::write_atomic_new(*place, *text + "\n", platform::files::kWritePrefix);
  if (!written) return base::fail(std::move(written.error()));
  return {};
}

base::Status MainViews::gitignore_keep_manifests() {
  if (store_.out_of_range()) return base::fail(std::string(kOutOfRangeRefusal));
  if (store_.read_only()) return base::fail(std::string(kReadOnlyRefusal));
  auto place = resolve_in_root(store_.root(), ".gitignore");
  if (!place) return base::fail(place.error());
  bool has_file = platform::files::stat_at(*place).has_value();
  bool has_git = false;
  if (auto git = platform::files::BeneathPath(place->root()).child(".git"))
    has_git = platform::files::stat_at(*git).has_value();
  if (!has_file && !has_git) return {};

  auto apply = [&](Found& existing) -> base::Outcome<Change> {
    const std::string current = existing.value_or("");
    std::vector<std::string> lines;
    for (std::string_view line : split_lines(current)) lines.emplace_back(line);
    bool changed = false;
    for (auto& line : lines) {
      std::string_view trimmed = base::trim(line);
      if (trimmed == ".velkin/" || trimmed == ".velkin") {
        line = ".velkin/*";
        changed = true;
      }
    }
    for (std::string_view rule : {".velkin/*", "!.velkin/main.json", "!.velkin/views.json"}) {
      bool present =
          std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return base::trim(line) == rule; });
      if (!present) {
        lines.emplace_back(rule);
        changed = true;
      }
    }
    if (!changed) return Change::keep();
    std::string text;
    for (const auto& line : lines) {
      text += line;
      text += '\n';
    }
    return Change::replace(std::move(text));
  };
  return edit_status(edit_file(store_, *place, {.read = read_existing(), .apply = apply, .suppress = true}));
}

}  // namespace store
