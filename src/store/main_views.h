#pragma once
// The hand-arranged Main tree (.velkin/main.json) and the named views
// (.velkin/views.json) on the store's side: checking a views file before it
// is written, the view-tag map that the notes' `view_tag` lines mirror, the
// first Main tree built from the folders on disk, and the writers themselves
// (MainViews, reached through CorpusStore::main_views()).
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "platform/beneath.h"
#include "platform/file_system.h"
#include "store/corpus_store.h"
#include "store/records_tree.h"

namespace store {

// Item reference (as written in the views file) -> the name of the one view
// that holds it, in the order the references were met.
class ViewTagMap {
 public:
  // The view that already holds `reference`, or none.
  const std::string* find(std::string_view reference) const;
  // Adds the pair unless the reference is present; false when it was.
  bool insert(std::string reference, std::string view);
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
  std::unordered_map<std::string, std::size_t> index_;
};

// One note rewritten by a views write: enough to undo it while nobody else
// has touched the note since.
struct ViewTagChange {
  std::string rel;
  std::string before;
  std::string written;
};

// Whether a view's name may be stored: trimmed and non-empty, at most 64
// characters, not "main" in any ASCII case, starting with a letter or digit,
// and only letters, digits, " ", "-", "." and "_" (no control character or
// line break can therefore reach a note's `view_tag` line).
bool valid_view_name(std::string_view name);

// Checks a views record before it is written and returns its view-tag map.
// Errors, the first rule broken: "views format v{} is not writable by this
// Velkin build", "invalid view name: {}", "view names must be unique: {}",
// "invalid folder name in view {}: {}", "view {} contains an empty item
// reference", "item {} appears more than once across named views ({}, {})".
base::Result<ViewTagMap> view_membership(const store::ViewsManifest& views);

// The walk of one view's tree (depth first, in order) into `map`.
base::Status collect_view_items(const std::vector<store::ReferenceNode>& tree, std::string_view view_name,
                                ViewTagMap& map);

// The first Main tree of a vault: below `parent` (none for the top level),
// one folder node per listed folder of that parent, in listing order, each
// filled by the same rule, then one leaf per listed item whose folder id is
// the parent's id ("" at the top level), holding the item's id.
std::vector<store::ReferenceNode> main_tree_from_listing(const Listing& listing,
                                                             std::optional<std::string_view> parent);

// Replaces .velkin/main.json beneath `root` with `contents` under its lock
// file, for writers that hold only a vault's root (the demo vault's seed).
// The text is checked as write_main checks it and stored byte for byte
// through `fs`; the .velkin folder must exist and .gitignore is not touched.
// Errors: "invalid Main manifest: {}", "Main format v{} is not writable by
// this Velkin build", resolve_in_root's refusals, lock texts, the atomic
// write's.
base::Status write_main_file(const platform::files::RootDir& root, std::string_view contents, base::Clock& clock,
                             platform::files::FileSystem& fs = platform::files::real_file_system());

// The guarded write of the Main or views file that the front end's commands
// run: takes the file's lock, reads the current text, checks
// `expected_revision` against it, writes through write_main or write_views
// and answers the revision of the stored text. `name` is "main" or "views".
// The caller holds the vault registry's lock.
[[nodiscard]] base::Result<std::string> write_manifest_guarded(CorpusStore& store, std::string_view name,
                                                               std::string_view contents,
                                                               std::string_view expected_revision);

// The writers of the Main and views files (main_views_write.cpp): a view
// over one store, holding nothing of its own.
class MainViews {
 public:
  explicit MainViews(CorpusStore& store) noexcept : store_(store) {}

  // Checks and stores the Main file (.velkin/main.json) byte for byte, then
  // keeps the .gitignore rules. The caller holds main.json's lock file.
  // Errors: "invalid Main manifest: {}", "Main format v{} is not writable by
  // this Velkin build", the write guards, write and .gitignore errors.
  base::Status write_main(std::string_view contents);
  // write_main under main.json's lock file.
  base::Status write_main_locked(std::string_view contents);
  // A read-modify-write of the manifest `name` ("main" or "views") under its
  // lock file: `edit` turns the text dot_read gives into the text to store
  // (or fails, and nothing is written), which write_main or write_views then
  // checks and stores. Errors: the place refusals, lock texts, dot_read's,
  // the edit's own, the writer's.
  base::Status edit_manifest(std::string_view name,
                             const std::function<base::Result<std::string>(std::string_view)>& edit);
  // Checks and stores the views file, appends view members that Main lacks
  // to Main's top level and sets each member note's `view_tag` line (notes
  // the store's writers may not write are left alone). A failure after notes
  // were retagged undoes them; views.json then keeps its old text. The
  // caller holds views.json's lock file.
  base::Status write_views(std::string_view contents);
  // Undoes note rewrites of a views write, newest first, each only while the
  // note still holds the text written; failures are ignored.
  void rollback_view_tags(const std::vector<ViewTagChange>& changes);
  // Gives a vault without main.json one built from its folders and items.
  // A read-only or out-of-range vault is refused and left unwritten.
  base::Status seed_main_from_disk_if_missing();
  // Makes the vault's .gitignore (when it has one, or is a git work tree)
  // ignore .velkin except main.json and views.json.
  base::Status gitignore_keep_manifests();

 private:
  CorpusStore& store_;
};

inline MainViews CorpusStore::main_views() { return MainViews(*this); }

}  // namespace store
