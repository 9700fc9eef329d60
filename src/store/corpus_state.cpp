/*
 * Registers opened stores under root ids, swaps refreshed ones in and decides which root a wire id
 * belongs to. The registry's functions do the lookups and take no lock themselves; the state's
 * functions take the lock, hand over to them or touch the map directly, and turn a failed lock
 * into an error result. Folders are compared in canonical form, both when a store is replaced and
 * when a folder is looked up.
 */
#include "store/corpus_state.h"

#include <system_error>

#include <fmt/format.h>

#include "platform/path_ops.h"
#include "store/paths.h"

namespace store {
namespace fs = std::filesystem;

namespace {

fs::path canonical_or_same(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = platform::files::canonical(path, ec);
  return ec ? path : canonical;
}

// Component by component, so "/a/b/" and "/a/b" are the same folder.
bool same_folder(const fs::path& a, const fs::path& b) {
  // A trailing slash gives a path an empty last component, so empty ones are skipped on both sides
  // before each comparison.
  auto ia = a.begin(), ib = b.begin();
  auto skip_empty = [](fs::path::iterator& it, const fs::path& p) {
    while (it != p.end() && it->empty()) ++it;
  };
  for (;;) {
    skip_empty(ia, a);
    skip_empty(ib, b);
    // When one path ends first they differ: "/a" against "/a/b" stops here with only the first at
    // its end, giving false.
    if (ia == a.end() || ib == b.end()) return ia == a.end() && ib == b.end();
    if (*ia != *ib) return false;
    ++ia;
    ++ib;
  }
}

// Whether `store` holds an item whose id (note id or path) is `reference`.
bool holds_item(CorpusStore& store, std::string_view reference) {
  // Any error counts as not held, not only a missing item.
  return store.resolve_note_rel(reference).has_value();
}

}  // namespace

base::Status CorpusRegistry::insert(std::string_view root_id, CorpusStore store) {
  if (!is_valid_root_id(root_id)) return base::fail(fmt::format("invalid corpus root id: {}", quoted_literal(root_id)));
  // Checked first because emplace leaves an existing entry as it is and would drop the new store
  // without an error.
  if (roots.contains(root_id)) return base::fail(fmt::format("duplicate corpus root id: {}", root_id));
  roots.emplace(std::string(root_id), std::move(store));
  return {};
}

base::Result<CorpusStore*> CorpusRegistry::root(std::string_view root_id) {
  auto found = roots.find(root_id);
  if (found == roots.end()) return base::fail(fmt::format("corpus root unavailable: {}", root_id));
  // Points into the map's own node, so inserting other roots leaves it valid; use it only while
  // the registry's lock is held.
  return &found->second;
}

// With a root "work" registered, "work:a.md" gives {"work", "a.md"}. If the default root holds
// "work:a.md" and "work" has no "a.md", the whole text goes to the default root.
std::pair<std::string, std::string> CorpusRegistry::route_wire_id(std::string_view wire_id) {
  auto whole_in_default = [&]() { return std::pair<std::string, std::string>(default_root_id, std::string(wire_id)); };
  if (wire_id.find(':') == std::string_view::npos) return whole_in_default();
  auto [root_id, item] = split_root_id(wire_id);
  auto named = roots.find(root_id);
  // A prefix naming the default root is not stripped. Returning here for an unknown root also
  // keeps `named` valid to dereference below.
  if (root_id == default_root_id || named == roots.end()) return whole_in_default();
  // A linked root and a default-root item that share the text: the item
  // that exists wins; when both do, the wire form does.
  if (auto home = roots.find(default_root_id); home != roots.end() && holds_item(home->second, wire_id) &&
                                                  !holds_item(named->second, item)) {
    return whole_in_default();
  }
  return {std::move(root_id), std::move(item)};
}

base::Status CorpusState::insert(std::string_view root_id, CorpusStore store) {
  auto guard = registry_.lock();
  if (!guard) return base::fail(std::move(guard.error()));
  return (*guard)->insert(root_id, std::move(store));
}

base::Status CorpusState::replace_root(std::string_view root_id, CorpusStore store) {
  auto guard = registry_.lock();
  if (!guard) return base::fail(std::move(guard.error()));
  auto found = (*guard)->roots.find(root_id);
  if (found == (*guard)->roots.end()) return base::fail("the selected vault is unavailable");
  CorpusStore& old = found->second;
  // Checked before anything changes, so a refused store leaves the registered one untouched.
  if (!same_folder(canonical_or_same(old.root()), canonical_or_same(store.root()))) {
    return base::fail("the refreshed vault does not match the selected vault");
  }
  // `old` refers to the very entry assigned below, so its suppress set and flag must be taken over
  // before that assignment.
  store.set_suppress(old.suppress());
  store.set_read_only(old.read_only());
  found->second = std::move(store);
  return {};
}

base::Result<bool> CorpusState::has_root(std::string_view root_id) {
  auto guard = registry_.lock();
  if (!guard) return base::fail(std::move(guard.error()));
  return (*guard)->roots.contains(root_id);
}

base::Result<std::string> CorpusState::default_root_id() {
  auto guard = registry_.lock();
  if (!guard) return base::fail(std::move(guard.error()));
  return (*guard)->default_root_id;
}

base::Result<fs::path> CorpusState::default_root_path() {
  auto guard = registry_.lock();
  if (!guard) return base::fail(std::move(guard.error()));
  auto store = (*guard)->root((*guard)->default_root_id);
  if (!store) return base::fail(std::move(store.error()));
  return (*store)->root();
}

base::Result<std::optional<std::string>> CorpusState::root_id_for_path(const fs::path& folder) {
  // Resolved before the lock is taken, so this file-system work does not hold up other callers.
  fs::path wanted = canonical_or_same(folder);
  auto guard = registry_.lock();
  if (!guard) return base::fail(std::move(guard.error()));
  // The map is ordered by id, so if two roots share a folder the lower id is returned.
  for (const auto& [id, store] : (*guard)->roots) {
    if (same_folder(wanted, canonical_or_same(store.root()))) return std::optional<std::string>(id);
  }
  // No match is a success with an empty optional; an error means the lock failed.
  return std::optional<std::string>();
}

}  // namespace store
