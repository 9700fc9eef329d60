#pragma once
// The vault operations behind the front end's note, listing, search, image
// and file commands, on the process-wide registry of vault roots. Each takes
// the registry's lock, finds its root (by a wire id, a root id, or the
// active vault) and runs the store's operation under the lock; ids in the
// answers are wire ids of the item's root.
//
// Failures are the user's sentences: "corpus lock poisoned",
// "corpus root unavailable: {}" (the root id), or the store's own sentence,
// unchanged.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/launcher.h"
#include "search/search_match.h"
#include "store/corpus_state.h"
#include "store/corpus_store.h"
#include "store/note_meta.h"
#include "store/note_records.h"

namespace store {

// The revision-guarded write of the editor: the note the wire id names is
// written when `expected_revision` is the file's revision, or when
// `expected_body` is the note's current body
// (Notes::write_if_revision_with_body_base). The written note's record and
// new revision, ids as wire ids of its root.
base::Result<WriteResult> save_note(CorpusState& state, std::string_view wire_id, std::string_view body,
                                    std::string_view expected_revision,
                                    std::optional<std::string_view> expected_body);

// Every id of a note summary as a wire id of the root, a note's own id too
// (qualify_note_meta leaves a note's own id bare).
NoteMeta wire_note_summary(std::string_view root_id, NoteMeta meta);

// The note the wire id names moved into the folder `target_folder` (a wire
// id too) of the same root (Notes::move_note); answers its summary with
// wire ids. Both ids are routed the way every operation routes them, so a
// root's own item named "a:b.md" is not taken for an item of a root "a".
// Across roots: "moving a note across roots isn't supported yet".
inline constexpr std::string_view kMoveAcrossRootsRefusal = "moving a note across roots isn't supported yet";
base::Result<NoteMeta> move_note(CorpusState& state, std::string_view wire_id, std::string_view target_folder);

// The item the wire id names removed for good (Notes::purge), only from the
// Trash lane ("trash" on disk in a vault, "Trash" in a plain folder; those
// two spellings alone): "only items already in Trash can be deleted
// forever" otherwise. The reference's own refusals come first.
inline constexpr std::string_view kPurgeOutsideTrashRefusal = "only items already in Trash can be deleted forever";
base::Status purge_from_trash(CorpusState& state, std::string_view wire_id);

// The open root `root_id` made read-only or writable. A poisoned registry or
// no such open root leaves it at that.
void set_open_root_read_only(CorpusState& state, std::string_view root_id, bool read_only);

// The folders and ordinary entries (notes, boards, files) of the active
// vault, after the store has brought its walk up to date. Reference notes
// are not among them. The active vault is "default", so its ids are wire ids.
// The registry's lock is held once, for the whole listing.
base::Result<Listing> active_listing(CorpusState& state);

// Every open task of the active vault's notes (Notes::tasks).
base::Result<std::vector<TaskItem>> active_tasks(CorpusState& state);

inline constexpr std::size_t kDefaultSearchLimit = 50;
inline constexpr std::size_t kMaxSearchLimit = 200;

// The number of hits a search returns at most: 50 when none is asked for,
// 1 for 0, never above 200.
std::size_t effective_search_limit(std::optional<std::uint64_t> limit);

// The active vault's best hits for the query, at most the effective limit,
// ranked (rank, then newest, then id). Reference notes are searched only
// with `include_reference`. The registry's lock is held for the whole
// search, index synchronisation included.
base::Result<std::vector<search::SearchHit>> search_active(CorpusState& state, std::string_view query,
                                                                 std::optional<std::uint64_t> limit,
                                                                 std::optional<bool> include_reference);

// The reference notes of every registered root: the active vault's first,
// then the other roots' in byte order of their ids, each root's in its
// store's order; ids, folder ids and disk folder ids as wire ids. One root
// whose walk fails fails the whole listing with its sentence.
base::Result<std::vector<NoteMeta>> all_reference_notes(CorpusState& state);

// A text of a note and a revision, in the answers that hand out both.
struct TextRevision {
  std::string text;
  std::string revision;
};

// A note's whole text (metadata block included) for a language model, and
// the text's revision. `local_model`
// says whether the model runs on this machine (the caller decides that
// before any lock is taken). The note is read under the registry's lock
// with the store's AI read rule (Notes::read_for_ai), whose refusals pass
// through unchanged.
base::Result<TextRevision> read_note_for_model(CorpusState& state, std::string_view wire_id, bool local_model);

// A pasted or dropped image stored in the storage lane of the root
// `root_id`; answers its wire id (the bare path in the root "default").
// The payload is checked before the registry is locked: a Base64 text of
// 33333342 characters or more, or more than 25000000 decoded bytes, is
// "image is larger than 25 MB"; an undecodable one "bad image payload: {}"
// with the decoder's reason. The store's refusals pass through.
inline constexpr std::size_t kMaxImageBase64Chars = 33333341;
inline constexpr std::size_t kMaxImageBytes = 25000000;
base::Result<std::string> store_image_asset(CorpusState& state, std::string_view root_id, std::string_view name,
                                            std::string_view base64);

// New bytes for the existing file a wire id names, given as strict Base64
// ("bad file payload: {}" with the decoder's reason, before the registry is
// locked), written when `expected_revision` is the file's current revision
// (ManagedFiles::write_file_bytes_if_revision, under the file's lock file);
// with `backup` the former bytes are kept once as "<name>.bak". Answers the
// new bytes' revision.
base::Result<std::string> replace_file_bytes(CorpusState& state, std::string_view wire_id, std::string_view base64,
                                             std::optional<bool> backup, std::string_view expected_revision);

// The file a wire id names (a note id or a vault-relative path) shown
// selected in the file manager. The registry's lock is held only to find
// the file; "not a file: {}" (the absolute path) unless it is a regular
// file; the launcher's failure is its bare cause.
base::Status reveal_file(CorpusState& state, std::string_view wire_id, platform::Launcher& launcher);

}  // namespace store
