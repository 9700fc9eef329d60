#pragma once
// The vault work behind the front end's note, listing and search commands,
// on the process-wide registry of vault roots. Each body takes the
// registry's lock, finds its root and runs the store's operation under the
// lock; the command around it reads the arguments and writes the reply.
//
// Failures are the user's sentences: "corpus lock poisoned",
// "corpus root unavailable: {}" (the root id), or the store's own sentence,
// unchanged.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.h"
#include "search/search_match.h"
#include "store/corpus_state.h"
#include "store/corpus_store.h"
#include "store/front_matter.h"
#include "store/note_meta.h"
#include "store/note_records.h"
#include "workspace/reply_records.h"

namespace corpus {

// Runs `action(store, root_id, item)` under the registry's lock for the
// root that a wire id names (CorpusRegistry::route_wire_id) and the item's
// id in it; the root id lets the caller compose the reply's wire ids.
template <class Action>
auto with_wire_item(CorpusState& state, std::string_view wire_id, Action&& action)
    -> std::invoke_result_t<Action&, CorpusStore&, const std::string&, const std::string&> {
  auto guard = state.lock();
  if (!guard) return base::fail(std::move(guard.error()));
  auto [root_id, item] = (*guard)->route_wire_id(wire_id);
  auto store = (*guard)->root(root_id);
  if (!store) return base::fail(std::move(store.error()));
  return action(**store, root_id, item);
}

// Runs `action(store)` on the active vault the way the commands without a
// wire id do: the default root id is copied under the lock, the lock is let
// go, and the root is looked up again under a second taking, so a vault
// switch in between is answered with "corpus root unavailable: {}".
template <class Action>
auto with_default_root(CorpusState& state, Action&& action) -> std::invoke_result_t<Action&, CorpusStore&> {
  auto root_id = state.default_root_id();
  if (!root_id) return base::fail(std::move(root_id.error()));
  return state.with_root(*root_id, std::forward<Action>(action));
}

// The two write guards of the commands that check a root's flags
// themselves, in this order: format out of range, connected read-only.
base::Status check_write_flags(const CorpusStore& store);

// One note's metadata block rewritten under the note's lock file, for the
// commands that change a field of it. In order: the reference is resolved
// (a note id or a vault-relative path); the note's lock file is taken; the
// whole file is read as UTF-8 text (a failure is the error's own text); the
// text is split into block and body (no complete block: an empty one, the
// whole text as body); `edit` changes the block; with `suppress` the path is
// marked in the root's suppress set so that its watcher ignores the write;
// block and body are written back atomically; the lock file is removed on
// every path. Callers check their write guards first.
[[nodiscard]] base::Status rewrite_note_block(CorpusStore& store, std::string_view reference, bool suppress,
                                              const std::function<void(NoteFrontmatter&)>& edit);

// The revision-guarded write of the editor: the note the wire id names is
// written when `expected_revision` is the file's revision, or when
// `expected_body` is the note's current body. The written note's record and
// new revision, ids as wire ids of its root.
base::Result<WriteResult> corpus_write_inner(CorpusState& state, std::string_view wire_id, std::string_view body,
                                             std::string_view expected_revision,
                                             std::optional<std::string_view> expected_body);

// The folders and ordinary entries (notes, boards, files) of the active
// vault, after the store has brought its walk up to date. Reference notes
// are not among them. The active vault is "default", so its ids are wire ids.
base::Result<Listing> corpus_list_inner(CorpusState& state);

// Every open task of the active vault's notes (Notes::tasks).
base::Result<std::vector<TaskItem>> corpus_tasks_inner(CorpusState& state);

inline constexpr std::size_t kDefaultSearchLimit = 50;
inline constexpr std::size_t kMaxSearchLimit = 200;

// The number of hits a search returns at most: 50 when none is asked for,
// 1 for 0, never above 200.
std::size_t effective_search_limit(std::optional<std::uint64_t> limit);

// The active vault's best hits for the query, at most the effective limit,
// ranked (rank, then newest, then id). Reference notes are searched only
// with `include_reference`. The registry's lock is held for the whole
// search, index synchronisation included.
base::Result<std::vector<search_match::SearchHit>> corpus_search_inner(CorpusState& state, std::string_view query,
                                                                       std::optional<std::uint64_t> limit,
                                                                       std::optional<bool> include_reference);

// The reference notes of every registered root: the active vault's first,
// then the other roots' in byte order of their ids, each root's in its
// store's order; ids, folder ids and disk folder ids as wire ids. One root
// whose walk fails fails the whole listing with its sentence.
base::Result<std::vector<NoteMeta>> corpus_reference_notes_inner(CorpusState& state);

// ---- the note and image bodies of the commands the dispatcher answers itself

// A note's whole text (metadata block included) for a language model, and
// the text's revision. `local_model` says whether the model runs on this
// machine (the caller decides that before any lock is taken). The note is
// read under the registry's lock with the store's AI read rule
// (Notes::read_for_ai), whose refusals pass through unchanged.
base::Result<workspace::BodyRevision> corpus_read_ai_inner(CorpusState& state, std::string_view wire_id,
                                                           bool local_model);

// A pasted or dropped image stored in the storage lane of the root
// `root_id`; answers its wire id (the bare path in the root "default").
// The payload is checked before the registry is locked: a Base64 text of
// 33333342 characters or more, or more than 25000000 decoded bytes, is
// "image is larger than 25 MB"; an undecodable one "bad image payload: {}"
// with the decoder's reason. The store's refusals pass through.
inline constexpr std::size_t kMaxImageBase64Chars = 33333341;
inline constexpr std::size_t kMaxImageBytes = 25000000;
base::Result<std::string> corpus_create_image_asset_inner(CorpusState& state, std::string_view root_id,
                                                          std::string_view name, std::string_view base64);

// The metadata block of `current` replaced by the lines of `block`, the
// body kept: the whole new text. The block's blank lines at both ends go,
// then an opening "---" line and, only with it, a closing one; a "---" line
// left inside is refused ("the metadata block can't contain a bare ---
// line"). The lines of the keys id, created, owner, local_ai_allowed and
// view_tag always keep their stored text: a key's first line in the block
// takes the stored line's place and its further lines go; a key the note
// lacks is dropped; a stored line the block leaves out is put back at the
// block's start, in that key order. No lines left: the body alone (the text
// unchanged when it had no block).
base::Result<std::string> replace_raw_frontmatter(std::string_view current, std::string_view block);

// Whether a note text is secure by its metadata block: a line whose key,
// trimmed, is "secure" with any value but "false".
bool raw_block_secure(std::string_view text);

// The note the wire id names gets the block of replace_raw_frontmatter,
// under the registry's lock and the note's lock file, when
// `expected_revision` is its current revision; answers the new revision
// (the current one, and nothing written, when the text would not change).
// Refused: an unwritable place (CorpusStore::ensure_writable), the lock
// file's and the revision check's sentences, the block's, and "Remove the
// detected secret from the note before removing secure protection" when
// secure protection goes while the body holds secret-shaped text. The watcher
// is told to ignore the write; the note's path enters .gitignore when the
// note becomes secure and leaves it when it stops being secure (a failure
// there is the answer although the note is written).
base::Result<std::string> corpus_write_frontmatter_raw_inner(CorpusState& state, std::string_view wire_id,
                                                             std::string_view block,
                                                             std::string_view expected_revision);

}  // namespace corpus
