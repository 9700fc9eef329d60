#pragma once
// The hand-arranged Main tree (.velkin/main.json) and the named views
// (.velkin/views.json) on the store's side: checking a views file before it
// is written, the view-tag map that the notes' `view_tag` lines mirror, and
// the first Main tree built from the folders on disk. The writers themselves
// are CorpusStore members (write_main, write_views, …).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"
#include "store/records_tree.h"

namespace corpus {

class CorpusStore;
class Listing;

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
base::Result<ViewTagMap> view_membership(const workspace::ViewsManifest& views);

// The walk of one view's tree (depth first, in order) into `map`.
base::Status collect_view_items(const std::vector<workspace::ReferenceNode>& tree, std::string_view view_name,
                                ViewTagMap& map);

// The first Main tree of a vault: below `parent` (none for the top level),
// one folder node per listed folder of that parent, in listing order, each
// filled by the same rule, then one leaf per listed item whose folder id is
// the parent's id ("" at the top level), holding the item's id.
std::vector<workspace::ReferenceNode> main_tree_from_listing(const Listing& listing,
                                                             std::optional<std::string_view> parent);

// The guarded write of the Main or views file that the front end's commands
// run: takes the file's lock, reads the current text, checks
// `expected_revision` against it, writes through write_main or write_views
// and answers the revision of the stored text. `name` is "main" or "views".
// The caller holds the vault registry's lock.
[[nodiscard]] base::Result<std::string> write_manifest_guarded(CorpusStore& store, std::string_view name,
                                                               std::string_view contents,
                                                               std::string_view expected_revision);

}  // namespace corpus
