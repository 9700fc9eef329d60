/*
 * Checks view files, builds the first Main tree and runs the guarded write of both manifests.
 * view_membership walks the views in order and hands one shared ViewTagMap to collect_view_items,
 * which is how an item held twice is found across views as well as within one.
 * main_tree_from_listing works on a listing alone and writes nothing. write_manifest_guarded
 * leaves locking and the revision check to edit_file, and checking and storing the contents to
 * MainViews.
 */
#include "store/main_views.h"

#include <fmt/format.h>

#include <map>

#include "base/unicode.h"
#include "store/corpus_store.h"
#include "store/store_edit.h"
#include "store/paths.h"
#include "store/revision.h"

namespace store {
namespace {

using store::ReferenceFolder;
using store::ReferenceLeaf;
using store::ReferenceNode;

constexpr std::size_t kMaxViewNameChars = 64;

bool view_name_char(char32_t cp) { return base::is_alphanumeric(cp) || cp == U' ' || cp == U'-' || cp == U'.' || cp == U'_'; }

// A name shown in a refusal: as written, unless it holds characters that
// would break the sentence over lines or drive a terminal.
std::string shown_name(std::string_view name) {
  return base::has_control_or_line_separator(name) ? quoted_literal(name) : std::string(name);
}

bool padded_or_blank(std::string_view text) {
  std::string_view trimmed = base::trim(text);
  // Trimming only removes characters, so an equal size means there was no padding.
  return trimmed.empty() || trimmed.size() != text.size();
}

}  // namespace

const std::string* ViewTagMap::find(std::string_view reference) const {
  auto it = index_.find(std::string(reference));
  // The pointer leads into `entries_` and holds only until the next insert, which may move the
  // elements.
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

bool ViewTagMap::insert(std::string reference, std::string view) {
  if (index_.contains(reference)) return false;
  // The current size is the position the pair is about to take. The index copies the reference
  // here, before the next line moves it away.
  index_.emplace(reference, entries_.size());
  entries_.emplace_back(std::move(reference), std::move(view));
  return true;
}

bool valid_view_name(std::string_view name) {
  if (padded_or_blank(name)) return false;
  if (base::code_point_count(name) > kMaxViewNameChars) return false;
  // Only ASCII case is folded, so "MAIN" and "Main" are refused while "Main 2" is allowed.
  if (base::ascii_iequals(name, "main")) return false;
  std::size_t pos = 0;
  bool first = true;
  while (pos < name.size()) {
    char32_t cp = base::next_code_point(name, pos);
    // The first character has the stricter rule: "2024 plans" is valid, ".plans" and "-plans" are
    // not.
    if (first && !base::is_alphanumeric(cp)) return false;
    if (!view_name_char(cp)) return false;
    first = false;
  }
  return true;
}

base::Status collect_view_items(const std::vector<ReferenceNode>& tree, std::string_view view_name, ViewTagMap& map) {
  for (const auto& node : tree) {
    if (const auto* folder = std::get_if<ReferenceFolder>(&node.value)) {
      // Folder names are only checked here and never enter the map, so the same folder name may
      // occur in several views.
      if (padded_or_blank(folder->folder) || folder->folder.find_first_of("/:") != std::string::npos) {
        return base::fail(fmt::format("invalid folder name in view {}: {}", view_name, shown_name(folder->folder)));
      }
      if (auto status = collect_view_items(folder->children, view_name, map); !status) return status;
      continue;
    }
    const std::string& reference = std::get<ReferenceLeaf>(node.value).note;
    // Trimming serves this test alone. The reference is looked up and stored as written, so "a"
    // and " a" count as two items.
    if (base::trim(reference).empty()) {
      return base::fail(fmt::format("view {} contains an empty item reference", view_name));
    }
    if (const std::string* holder = map.find(reference)) {
      // For an item repeated inside one view, both names in the message are that view's.
      return base::fail(fmt::format("item {} appears more than once across named views ({}, {})",
                                    shown_name(reference), *holder, view_name));
    }
    map.insert(reference, std::string(view_name));
  }
  return {};
}

base::Result<ViewTagMap> view_membership(const store::ViewsManifest& views) {
  if (views.version != 1) {
    return base::fail(fmt::format("views format v{} is not writable by this Velkin build", views.version));
  }
  ViewTagMap map;
  std::map<std::string, bool> lowered_names;
  for (const auto& view : views.views) {
    if (!valid_view_name(view.name)) return base::fail(fmt::format("invalid view name: {}", shown_name(view.name)));
    // Names are compared in lower case, so "Plans" and "plans" clash; emplace reports the clash by
    // not inserting.
    if (!lowered_names.emplace(base::to_lower(view.name), true).second) {
      return base::fail(fmt::format("view names must be unique: {}", view.name));
    }
    // On an error the partly filled map is discarded with this function's return, so callers get
    // either the map of all views or none.
    if (auto status = collect_view_items(view.tree, view.name, map); !status) return base::fail(status.error());
  }
  return map;
}

std::vector<ReferenceNode> main_tree_from_listing(const Listing& listing, std::optional<std::string_view> parent) {
  // Grouped once, so that a vault with many folders is not scanned once per folder.
  std::unordered_map<std::string, std::vector<const FolderMeta*>> folders_of;
  // A folder without a parent is filed under "", the key that also stands for a missing `parent`.
  // The groups hold pointers into `listing`, which outlives the build.
  for (const auto& folder : listing.folders()) folders_of[folder.parent_id.value_or("")].push_back(&folder);
  std::unordered_map<std::string, std::vector<const NoteMeta*>> items_of;
  for (const auto& note : listing.notes()) items_of[note.folder_id].push_back(&note);

  // A lambda cannot name itself, so it is passed in as `self`. For a folder A with note n1 inside
  // and a note n2 beside it, the top level gives A (holding n1), then n2.
  auto build = [&](auto& self, const std::string& folder_id) -> std::vector<ReferenceNode> {
    std::vector<ReferenceNode> nodes;
    if (auto it = folders_of.find(folder_id); it != folders_of.end()) {
      for (const FolderMeta* folder : it->second) nodes.push_back(ReferenceNode::folder(folder->name, self(self, folder->id)));
    }
    if (auto it = items_of.find(folder_id); it != items_of.end()) {
      for (const NoteMeta* note : it->second) nodes.push_back(ReferenceNode::leaf(note->id));
    }
    return nodes;
  };
  return build(build, std::string(parent.value_or("")));
}

base::Result<std::string> write_manifest_guarded(CorpusStore& store, std::string_view name, std::string_view contents,
                                                 std::string_view expected_revision) {
  // The name becomes part of a path and also picks the writer below, so anything but the two known
  // names is refused first.
  if (name != "main" && name != "views") return base::fail(fmt::format("unknown settings file: {}", name));
  auto place = resolve_in_root(store.root(), fmt::format(".velkin/{}.json", name));
  if (!place) return base::fail(place.error());
  // The text is read through dot_read, so the expected revision is compared with what the store
  // itself answers for this manifest.
  auto read = [&](const platform::files::BeneathPath&) -> base::Outcome<Found> {
    auto current = store.dot_read(name);
    if (!current) return base::fail(std::move(current.error()));
    return Found(std::move(*current));
  };
  // The manifests' own writers check the contents and keep .gitignore in step.
  auto apply = [&](Found&) -> base::Outcome<Change> {
    // edit_file already holds the lock that write_main and write_views require of their caller;
    // write_main_locked would try to take it again. The text just read is ignored, because the new
    // contents replace it whole.
    auto written = name == "main" ? store.main_views().write_main(contents) : store.main_views().write_views(contents);
    if (!written) return base::fail(std::move(written.error()));
    // Tells edit_file that the file has already been written and that it has nothing to store
    // itself.
    return Change::done();
  };
  auto edited =
      edit_file(store, *place, {.read = read, .expected_revision = std::string(expected_revision), .apply = apply});
  if (!edited) return base::fail(std::move(edited.error().sentence));
  // The answer is computed from the text handed in, so the caller can pass it as the expected
  // revision of its next write.
  return revision_of(contents);
}

}  // namespace store
