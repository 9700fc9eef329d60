/*
 * Carries out vault requests against the stores of a shared registry. Most functions reach a store
 * through a helper that finds the root and runs a callback; the others lock the registry
 * themselves and keep the guard while they use the store. The write flag check and the note block
 * rewrite are handed a store already found, and take no registry lock here. Errors pass up as
 * results, and note metadata and new image ids are qualified with their root before they are
 * returned.
 */
#include "commands/corpus_bodies.h"

#include <algorithm>

#include "base/base64.h"
#include "base/sys_error.h"
#include "base/unicode.h"
#include "store/guarded_edit.h"
#include "store/managed_files.h"
#include "store/notes.h"
#include "store/paths.h"
#include "store/readers.h"
#include "store/revision.h"
#include "store/wire_ids.h"

namespace corpus {

// The order decides the message: a store that is both out of range and read-only is refused as out
// of range.
base::Status check_write_flags(const CorpusStore& store) {
  if (store.out_of_range()) return base::fail(std::string(kOutOfRangeRefusal));
  if (store.read_only()) return base::fail(std::string(kReadOnlyRefusal));
  return {};
}

// Lets the caller's edit change a note's frontmatter and renders it again with the parsed body.
// The function only fills in the steps; guarded_edit runs them on the resolved place.
base::Status rewrite_note_block(CorpusStore& store, std::string_view reference, bool suppress,
                                const std::function<void(NoteFrontmatter&)>& edit) {
  auto rel = store.resolve_note_rel(reference);
  if (!rel) return base::fail(std::move(rel.error()));
  // Resolved, not merely joined: the path may come from the vault's own
  // index file, and a symbolic link must not carry the write outside.
  // Every use below finds the place again from the root's handle, so a
  // folder swapped for a link after this check is refused, not followed.
  auto resolved = resolve_in_root(store.root(), *rel);
  if (!resolved) return base::fail(std::move(resolved.error()));
  const fsutil::BeneathPath& place = *resolved;
  EditSteps steps;
  steps.read = read_bytes([](const std::error_code& error) { return base::system_error_text(error); });
  steps.check = utf8_or("stream did not contain valid UTF-8");
  steps.apply = [&](Found& bytes) -> base::Outcome<Change> {
    ParsedNote parsed = parse_frontmatter(*bytes);
    // A note without frontmatter starts from an empty block, so an edit can give it its first one.
    NoteFrontmatter block = parsed.frontmatter ? std::move(*parsed.frontmatter) : NoteFrontmatter{};
    edit(block);
    return Change::replace(render_frontmatter(block, parsed.body));
  };
  // The mark is left to the edit's own hook, with the same absolute path that is written. Without
  // suppress the hook stays unset and the path is not marked.
  if (suppress) steps.before_write = [&] { store.suppress()->mark(place.absolute()); };
  auto edited = guarded_edit(place, store.clock(), steps);
  if (!edited) return base::fail(std::move(edited.error().sentence));
  return {};
}

base::Result<WriteResult> corpus_write_inner(CorpusState& state, std::string_view wire_id, std::string_view body,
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

// The guard is a local, so the lock lasts until list() has built its result. The store pointer
// must not be kept beyond it.
base::Result<Listing> corpus_list_inner(CorpusState& state) {
  auto guard = state.lock();
  if (!guard) return base::fail(std::move(guard.error()));
  auto store = (*guard)->root((*guard)->default_root_id);
  if (!store) return base::fail(std::move(store.error()));
  return (*store)->list();
}

base::Result<std::vector<TaskItem>> corpus_tasks_inner(CorpusState& state) {
  return with_default_root(state, [](CorpusStore& store) { return store.notes().tasks(); });
}

// Brings any request into 1 to kMaxSearchLimit: 0 becomes 1, an absent limit takes the default,
// and a larger one is cut. The comparison is made in 64 bits before narrowing, because with a
// 32-bit size_t a request of 4294967297 would otherwise wrap to 1.
std::size_t effective_search_limit(std::optional<std::uint64_t> limit) {
  std::uint64_t wanted = limit.value_or(kDefaultSearchLimit);
  if (wanted == 0) return 1;
  return static_cast<std::size_t>(std::min<std::uint64_t>(wanted, kMaxSearchLimit));
}

base::Result<std::vector<search_match::SearchHit>> corpus_search_inner(CorpusState& state, std::string_view query,
                                                                       std::optional<std::uint64_t> limit,
                                                                       std::optional<bool> include_reference) {
  const std::size_t used = effective_search_limit(limit);
  auto guard = state.lock();
  if (!guard) return base::fail(std::move(guard.error()));
  auto store = (*guard)->root((*guard)->default_root_id);
  if (!store) return base::fail(std::move(store.error()));
  auto hits = (*store)->search(query, used, include_reference.value_or(false));
  if (!hits) return base::fail(std::move(hits.error()));
  // The store sorts and cuts already; doing it here keeps the reply's order
  // and length this command's promise whatever the store does.
  search_match::sort_hits(*hits);
  // Must follow the sort, since resize drops whatever stands at the end. Fewer hits than the limit
  // are left as they are.
  if (hits->size() > used) hits->resize(used);
  return std::move(*hits);
}

// Collects the reserved notes of every open root in a fixed order: with roots a, b and c and b
// active, the reply lists b, a, c. One root that fails its walk fails the whole reply, so a
// partial list is never returned.
base::Result<std::vector<NoteMeta>> corpus_reference_notes_inner(CorpusState& state) {
  auto guard = state.lock();
  if (!guard) return base::fail(std::move(guard.error()));
  CorpusRegistry& registry = **guard;

  // The map is ordered by the ids' bytes; the active vault goes first.
  std::vector<std::string> order;
  // The default id may have no entry in the map. Adding it unchecked would make the find below
  // dereference the end iterator.
  if (registry.roots.contains(registry.default_root_id)) order.push_back(registry.default_root_id);
  for (const auto& [root_id, store] : registry.roots) {
    if (root_id != registry.default_root_id) order.push_back(root_id);
  }

  std::vector<NoteMeta> out;
  for (const std::string& root_id : order) {
    CorpusStore& store = registry.roots.find(root_id)->second;
    // The walk comes before the cache is read. A root that still has no cache afterwards adds
    // nothing and is not an error.
    if (auto walked = store.ensure_walked(); !walked) return base::fail(std::move(walked.error()));
    if (store.cache() == nullptr) continue;
    for (const NoteMeta& note : store.cache()->reserved_notes) {
      // Qualified on a copy because the cached note keeps its own ids; changing it in place would
      // add the root again on the next call.
      NoteMeta copy = note;
      copy.id = compose_root_id(root_id, copy.id);
      copy.folder_id = compose_root_id(root_id, copy.folder_id);
      copy.disk_folder_id = compose_root_id(root_id, copy.disk_folder_id);
      out.push_back(std::move(copy));
    }
  }
  return out;
}

base::Result<workspace::BodyRevision> corpus_read_ai_inner(CorpusState& state, std::string_view wire_id,
                                                           bool local_model) {
  return with_wire_item(state, wire_id,
                        [&](CorpusStore& store, const std::string&,
                            const std::string& item) -> base::Result<workspace::BodyRevision> {
                          auto text = store.notes().read_for_ai(item, local_model);
                          if (!text) return base::fail(std::move(text.error()));
                          // Computed over the text read_for_ai returned, and in its own statement:
                          // braces evaluate left to right, so inside the return the text would
                          // already have been moved from.
                          std::string revision = revision_of(*text);
                          return workspace::BodyRevision{std::move(*text), std::move(revision)};
                        });
}

// Checks and decodes the payload before entering the root, so a bad image is refused without
// touching a store.
base::Result<std::string> corpus_create_image_asset_inner(CorpusState& state, std::string_view root_id,
                                                          std::string_view name, std::string_view base64) {
  constexpr std::string_view kTooLarge = "image is larger than 25 MB";
  // Refused before decoding: a payload that long decodes to more than the
  // limit anyway, and decoding it would cost the memory the limit protects.
  if (base64.size() > kMaxImageBase64Chars) return base::fail(std::string(kTooLarge));
  auto bytes = base::base64_decode_or_reason(base64);
  if (!bytes) return base::fail("bad image payload: " + bytes.error());
  // The limit on encoded length is only a first filter. Four characters carry up to three bytes,
  // so the exact size is known only after decoding.
  if (bytes->size() > kMaxImageBytes) return base::fail(std::string(kTooLarge));
  auto stored =
      state.with_root(root_id, [&](CorpusStore& store) { return store.files().create_image_asset(name, *bytes); });
  if (!stored) return base::fail(std::move(stored.error()));
  return compose_root_id(root_id, *stored);
}

}  // namespace corpus
