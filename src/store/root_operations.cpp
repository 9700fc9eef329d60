/*
 * Runs the vault operations on the shared registry of roots and turns the stores' answers into ids
 * that name their root. Operations on a single item mostly go through with_wire_item, which hands
 * the lambda the store, the root id and the item's id within that root. Several others lock the
 * state themselves, look up a root and hold the guard until they return. Work that needs no store,
 * such as decoding Base64 or calling the launcher, is done outside the locked part.
 */
#include "store/root_operations.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "base/base64.h"
#include "platform/descriptor_calls.h"
#include "store/managed_files.h"
#include "store/notes.h"
#include "store/paths.h"
#include "store/revision.h"
#include "store/wire_ids.h"

namespace store {

namespace fs = std::filesystem;

base::Result<WriteResult> save_note(CorpusState& state, std::string_view wire_id, std::string_view body,
                                    std::string_view expected_revision,
                                    std::optional<std::string_view> expected_body) {
  return with_wire_item(
      state, wire_id,
      [&](CorpusStore& store, const std::string& root_id, const std::string& item) -> base::Result<WriteResult> {
        auto written = store.notes().write_if_revision_with_body_base(item, body, expected_revision, expected_body);
        if (!written) return base::fail(std::move(written.error()));
        return qualify_write_result(root_id, std::move(*written));
      });
}

NoteMeta wire_note_summary(std::string_view root_id, NoteMeta meta) {
  meta = qualify_note_meta(root_id, std::move(meta));
  // After qualify_note_meta only a note's own id is still bare; composing the ids of other kinds
  // here would qualify them a second time.
  if (meta.kind == EntryKind::Note) meta.id = compose_root_id(root_id, meta.id);
  return meta;
}

base::Result<NoteMeta> move_note(CorpusState& state, std::string_view wire_id, std::string_view target_folder) {
  // One guard covers the routing of both ids, the comparison of their roots and the move, so the
  // registry cannot change between these steps.
  auto guard = state.lock();
  if (!guard) return base::fail(std::move(guard.error()));
  auto [root_id, item] = (*guard)->route_wire_id(wire_id);
  auto [target_root, folder] = (*guard)->route_wire_id(target_folder);
  // Compared before the store is looked up, so a move across roots gets this refusal even when the
  // source root is unavailable.
  if (root_id != target_root) return base::fail(std::string(kMoveAcrossRootsRefusal));
  auto store = (*guard)->root(root_id);
  if (!store) return base::fail(std::move(store.error()));
  auto meta = (*store)->notes().move_note(item, folder);
  if (!meta) return base::fail(std::move(meta.error()));
  return wire_note_summary(root_id, std::move(*meta));
}

namespace {

bool in_trash_lane(std::string_view rel) {
  for (std::string_view lane : {"Trash", "trash"}) {
    // The slash test makes the lane a whole path segment: "Trash" and "Trash/a.md" match, while
    // "Trashed/a.md" does not, because the character at index 5 is 'e'. The size test before it
    // keeps that index in range.
    if (rel == lane || (rel.starts_with(lane) && rel.size() > lane.size() && rel[lane.size()] == '/')) return true;
  }
  return false;
}

}  // namespace

base::Status purge_from_trash(CorpusState& state, std::string_view wire_id) {
  return with_wire_item(state, wire_id,
                        [](CorpusStore& store, const std::string&, const std::string& item) -> base::Status {
                          // The lane is judged on the resolved relative path, because the item may
                          // be a note id, which does not say where the file lies. The lock is held
                          // from this check through the purge.
                          auto rel = store.resolve_note_rel(item);
                          if (!rel) return base::fail(std::move(rel.error()));
                          if (!in_trash_lane(*rel)) return base::fail(std::string(kPurgeOutsideTrashRefusal));
                          return store.notes().purge(item);
                        });
}

void set_open_root_read_only(CorpusState& state, std::string_view root_id, bool read_only) {
  auto guard = state.lock();
  if (!guard) return;
  if (auto store = (*guard)->root(root_id)) (*store)->set_read_only(read_only);
}

base::Result<Listing> active_listing(CorpusState& state) {
  auto guard = state.lock();
  if (!guard) return base::fail(std::move(guard.error()));
  auto store = (*guard)->root((*guard)->default_root_id);
  if (!store) return base::fail(std::move(store.error()));
  return (*store)->list();
}

base::Result<std::vector<TaskItem>> active_tasks(CorpusState& state) {
  return with_default_root(state, [](CorpusStore& store) { return store.notes().tasks(); });
}

std::size_t effective_search_limit(std::optional<std::uint64_t> limit) {
  std::uint64_t wanted = limit.value_or(kDefaultSearchLimit);
  if (wanted == 0) return 1;
  // The minimum is taken in 64 bits before the cast, so a huge request becomes 200 instead of
  // being truncated first where size_t is narrower.
  return static_cast<std::size_t>(std::min<std::uint64_t>(wanted, kMaxSearchLimit));
}

base::Result<std::vector<search::SearchHit>> search_active(CorpusState& state, std::string_view query,
                                                                 std::optional<std::uint64_t> limit,
                                                                 std::optional<bool> include_reference) {
  // Worked out once and used twice, as the limit given to the store and as the final cut, so the
  // two cannot disagree.
  const std::size_t used = effective_search_limit(limit);
  auto guard = state.lock();
  if (!guard) return base::fail(std::move(guard.error()));
  auto store = (*guard)->root((*guard)->default_root_id);
  if (!store) return base::fail(std::move(store.error()));
  auto hits = (*store)->search(query, used, include_reference.value_or(false));
  if (!hits) return base::fail(std::move(hits.error()));
  // The store sorts and cuts already; doing it here keeps the answer's order
  // and length this operation's promise whatever the store does.
  search::sort_hits(*hits);
  // The size test lets resize only shrink the list: 75 hits with a limit of 50 become 50, but 3
  // hits stay 3 and are not padded with empty ones.
  if (hits->size() > used) hits->resize(used);
  return std::move(*hits);
}

base::Result<std::vector<NoteMeta>> all_reference_notes(CorpusState& state) {
  auto guard = state.lock();
  if (!guard) return base::fail(std::move(guard.error()));
  CorpusRegistry& registry = **guard;

  // The map is ordered by the ids' bytes; the active vault goes first.
  std::vector<std::string> order;
  // Added only when it is open, and skipped in the loop so its notes are not listed twice. With
  // "a", "default" and "z" open and "default" active, the order is default, a, z.
  if (registry.roots.contains(registry.default_root_id)) order.push_back(registry.default_root_id);
  for (const auto& [root_id, store] : registry.roots) {
    if (root_id != registry.default_root_id) order.push_back(root_id);
  }

  std::vector<NoteMeta> out;
  for (const std::string& root_id : order) {
    // The ids in order were taken from this same map under the same guard, so find cannot miss and
    // its result needs no check.
    CorpusStore& store = registry.roots.find(root_id)->second;
    // Done before cache() is read. A failure here also drops the notes already gathered from
    // earlier roots.
    if (auto walked = store.ensure_walked(); !walked) return base::fail(std::move(walked.error()));
    // No cache after a successful walk is not an error; the root just adds no notes.
    if (store.cache() == nullptr) continue;
    for (const NoteMeta& note : store.cache()->reserved_notes) {
      // The ids are changed on a copy because the cached record must keep its bare ones. Composing
      // in place would leave wire ids in the store and prefix them again on the next call.
      NoteMeta copy = note;
      copy.id = compose_root_id(root_id, copy.id);
      copy.folder_id = compose_root_id(root_id, copy.folder_id);
      copy.disk_folder_id = compose_root_id(root_id, copy.disk_folder_id);
      out.push_back(std::move(copy));
    }
  }
  return out;
}

base::Result<TextRevision> read_note_for_model(CorpusState& state, std::string_view wire_id, bool local_model) {
  return with_wire_item(
      state, wire_id,
      [&](CorpusStore& store, const std::string&, const std::string& item) -> base::Result<TextRevision> {
        auto text = store.notes().read_for_ai(item, local_model);
        if (!text) return base::fail(std::move(text.error()));
        // Must come before the next line, which moves the text away; hashing it afterwards would
        // read a moved-from string.
        std::string revision = revision_of(*text);
        return TextRevision{std::move(*text), std::move(revision)};
      });
}

base::Result<std::string> store_image_asset(CorpusState& state, std::string_view root_id, std::string_view name,
                                            std::string_view base64) {
  constexpr std::string_view kTooLarge = "image is larger than 25 MB";
  // Refused before decoding: a payload that long decodes to more than the
  // limit anyway, and decoding it would cost the memory the limit protects.
  if (base64.size() > kMaxImageBase64Chars) return base::fail(std::string(kTooLarge));
  auto bytes = base::base64_decode_or_reason(base64);
  if (!bytes) return base::fail("bad image payload: " + bytes.error());
  // Still needed after the length check: 33333336 characters without padding pass that check, yet
  // decode to 8333334 groups of 3 bytes, which is 25000002.
  if (bytes->size() > kMaxImageBytes) return base::fail(std::string(kTooLarge));
  auto stored =
      state.with_root(root_id, [&](CorpusStore& store) { return store.files().create_image_asset(name, *bytes); });
  if (!stored) return base::fail(std::move(stored.error()));
  return compose_root_id(root_id, *stored);
}

base::Result<std::string> replace_file_bytes(CorpusState& state, std::string_view wire_id, std::string_view base64,
                                             std::optional<bool> backup, std::string_view expected_revision) {
  auto bytes = base::base64_decode_or_reason(base64);
  if (!bytes) return base::fail("bad file payload: " + bytes.error());
  return with_wire_item(state, wire_id, [&](CorpusStore& store, const std::string&, const std::string& rel) {
    return store.files().write_file_bytes_if_revision(rel, *bytes, backup.value_or(false), expected_revision);
  });
}

base::Status reveal_file(CorpusState& state, std::string_view wire_id, platform::Launcher& launcher) {
  // The lambda answers with a path by value, so nothing of the store is used after the lock is
  // released. The stat and the launcher call below can then take their time without holding up
  // other operations.
  auto path = with_wire_item(
      state, wire_id, [](CorpusStore& store, const std::string&, const std::string& item) -> base::Result<fs::path> {
        auto rel = store.resolve_note_rel(item);
        if (!rel) return base::fail(std::move(rel.error()));
        auto place = resolve_in_root(store.root(), *rel);
        if (!place) return base::fail(std::move(place.error()));
        return place->absolute();
      });
  if (!path) return base::fail(std::move(path.error()));
  struct stat info {};
  // info is read only when the stat succeeded. Links are followed, so the type tested is that of
  // the link's target; a missing file and a folder both end in the same sentence.
  if (platform::files::stat_path_following(path->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return base::fail(fmt::format("not a file: {}", path->string()));
  }
  return launcher.reveal(*path);
}

}  // namespace store
