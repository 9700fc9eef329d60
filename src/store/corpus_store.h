#pragma once
// One opened vault root: the active vault, a linked vault or a linked plain
// folder. Every read and write of vault content goes through a CorpusStore.
//
// Two kinds of root:
//  - a contract vault (tavrin.json with an id beginning "qv_" at its root):
//    the application writes only in its Library zone, and the lanes are the
//    fixed folders wiki/_inbox, wiki/_secure, storage, archive and trash;
//  - a plain folder ("unrestricted"): every path is Library, the lanes are
//    ordinary folders named Inbox, Secure notes, Storage, Archive, Trash.
//
// A store is used by one thread at a time: once registered only under the
// vault registry's lock (corpus_state.h), before that by the thread that
// opened it. Only `suppress` is shared, with the root's watcher thread.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "platform/beneath.h"
#include "platform/mapped_file.h"
#include "platform/trash.h"
#include "search/search_index.h"
#include "store/index_file.h"
#include "store/librarian_rules.h"
#include "store/note_meta.h"
#include "search/search_match.h"
#include "store/root_profile.h"
#include "store/suppress_set.h"
#include "store/vault_zones.h"
#include "store/walk_cache.h"
#include "store/walk_notes.h"

namespace store {

class Boards;
class ManagedFiles;
class MainViews;
class Journal;
class Notes;
class ConstNotes;

// Refusals of the store's write guard.
inline constexpr std::string_view kOutOfRangeRefusal =
    "this vault's format is outside the range velkin supports — it opens read-only";
inline constexpr std::string_view kReadOnlyRefusal =
    "this vault is connected read-only — allow writes in Settings → Location first";

// The last walk of a root. A note read in place from the persisted walk
// has no text in `texts` until CorpusStore::ensure_bodies or a search asks
// for it (CorpusStore::text_of), and then no body until it is read.
struct WalkCache {
  std::vector<FolderMeta> folders;        // sorted by id
  WalkNotes notes;                        // pinned first, newest first, then by id
  std::vector<NoteMeta> reserved_notes;   // searched, never listed
  std::unordered_map<std::string, CachedNoteText> texts;  // by note id (reserved notes: by path)

  // Whether the walk found the note at listing place `i` secure or
  // secret-shaped (as far as it read it: a note read in place from the
  // persisted walk never is, as a secret note has no record there); false
  // for a note it has no text of.
  std::optional<bool> note_secret(std::size_t i) const;
};

// What a listing returns: the records of one walk. A walk's records never
// change once made (the next walk makes new ones), so a listing shares them
// instead of copying tens of thousands of records for every window.
class Listing {
 public:
  Listing() = default;
  explicit Listing(std::shared_ptr<const WalkCache> walk) : walk_(std::move(walk)) {}
  const std::vector<FolderMeta>& folders() const { return walk_ ? walk_->folders : kNoFolders; }
  const std::vector<NoteMeta>& notes() const { return walk_ ? walk_->notes.all() : kNoNotes; }
  // The same records read in place, for a caller that shows only some.
  const WalkNotes& items() const { return walk_ ? walk_->notes : kNoItems; }
  // The walk itself; null for an empty listing.
  const WalkCache* walk() const { return walk_.get(); }

 private:
  static inline const std::vector<FolderMeta> kNoFolders{};
  static inline const std::vector<NoteMeta> kNoNotes{};
  static inline const WalkNotes kNoItems{};
  std::shared_ptr<const WalkCache> walk_;
};

// For a process that exits right after its one answer (a headless command):
// stores destroyed from now on leave their walk, note index and search index
// to the process's exit instead of freeing tens of thousands of records one
// by one. Never for a process that goes on working.
void leave_caches_to_exit();

class CorpusStore {
 public:
  // Opens a root of the given profile, preparing it on disk when writable:
  // creates .velkin and, in a plain folder without marker traces, the lane
  // folders (and the welcome note when the folder was new). The application
  // opens roots through the vault layer, which works the profile out and
  // mends the marker first.
  // Errors: "canonicalize {}: {}", "create {}: {}",
  // "read-only corpus does not exist: {}", "create reserved folder {}: {}",
  // and the refusals of resolve_in_root.
  static base::Result<CorpusStore> open(const std::filesystem::path& root, const RootProfile& profile,
                                        base::Clock& clock = base::real_clock());

  // Opens a plain folder linked beside the vault: never read-only, no lanes,
  // no welcome note. The folder must exist.
  static base::Result<CorpusStore> open_adopted(const std::filesystem::path& root,
                                                base::Clock& clock = base::real_clock());

  CorpusStore(CorpusStore&&) noexcept = default;
  CorpusStore& operator=(CorpusStore&&) noexcept = default;
  CorpusStore(const CorpusStore&) = delete;
  CorpusStore& operator=(const CorpusStore&) = delete;
  ~CorpusStore();

  // ---- flags and state
  const std::filesystem::path& root() const { return root_; }
  bool unrestricted() const { return unrestricted_; }
  bool out_of_range() const { return out_of_range_; }
  bool read_only() const { return read_only_; }
  bool system_trash() const { return system_trash_; }
  // Set by the code that links a vault and by a change of a linked vault's
  // permission, under the registry's lock.
  void set_read_only(bool read_only) { read_only_ = read_only; }

  const std::shared_ptr<SuppressSet>& suppress() const { return suppress_; }
  // A refreshed store takes over the old store's set, so the root's watcher
  // keeps feeding the same generation.
  void set_suppress(std::shared_ptr<SuppressSet> suppress) { suppress_ = std::move(suppress); }

  // Note id -> vault-relative path. Writers update it, then call
  // write_index_cache().
  // The index file is read on first use (a warm walk seldom needs it).
  NoteIndex& note_index() {
    load_pending_index();
    return note_index_;
  }
  const NoteIndex& note_index() const {
    load_pending_index();
    return note_index_;
  }

  // The last walk; null until the first.
  const WalkCache* cache() const { return cache_.get(); }
  std::uint64_t walked_generation() const { return walked_generation_; }

  // The full-text index, opened on first use; null when the root is
  // read-only or out of range, or when the index could not be opened
  // (search then scans). The const form does not open it.
  search::SearchIndex* search_index() {
    open_search_index();
    return search_index_ ? &*search_index_ : nullptr;
  }
  const search::SearchIndex* search_index() const { return search_index_ ? &*search_index_ : nullptr; }

  base::Clock& clock() const { return *clock_; }

  // ---- places beneath the root

  // The root held open for one operation: every place below it is found
  // again from this handle whenever it is used, so a folder swapped for a
  // symbolic link meanwhile cannot lead out of the vault. "open {}: {}".
  base::Result<platform::files::RootDir> open_root() const;
  // A vault-relative path as such a place, with resolve_in_root's checks and
  // refusals.
  base::Result<platform::files::BeneathPath> place(std::string_view rel) const;

  // ---- write guard (vault-relative paths, "/" separators)

  // The guard of the ordinary writers (notes, folders, boards, files, images,
  // alias cleanup, the workspace agent interface). The organizer's writers
  // pass the Librarian's stricter guard instead.
  base::Status ensure_writable(std::string_view rel) const;

  // ---- note index cache

  // Rewrites .velkin/index.json from note_index(); nothing for a read-only or
  // out-of-range store. Failures are ignored: the cache is only an aid.
  void write_index_cache() const;

  // ---- walk and listing (store_walk.cpp)

  // Walks the root again unless the cache was made at the current change
  // generation. Error: "read dir {}: {}" (the previous cache stays).
  base::Status ensure_walked();

  // The cached folder and note records (reserved-zone notes left out).
  base::Result<Listing> list();

  // Reads the bodies the last walk took from the persisted walk
  // (.velkin/walk-cache.bin) instead of reading them, so that every text of
  // cache() holds its body. A note that can no longer be read keeps an empty
  // body.
  void ensure_bodies();

  // How many notes the last walk read, and how many it took from the
  // persisted walk.
  std::size_t walk_notes_read() const { return walk_notes_read_; }
  std::size_t walk_notes_reused() const { return walk_notes_reused_; }

  // The vault-relative path of a note id; "note not found: {}".
  base::Result<std::string> rel_for_id(std::string_view id);

  // A vault-relative path that names an existing regular file is itself;
  // anything else is taken as a note id.
  base::Result<std::string> resolve_note_rel(std::string_view reference);

  // The file the last walk's note `id` at `rel` was taken from, when the
  // walk took it from its persisted record, whose whole text was found free
  // of secrets (no secure mark, no secret-shaped content); none otherwise.
  // Whoever reads the note and finds it still that very file needs no secret
  // test of its content.
  std::optional<NoteFileKey> clear_file_key(std::string_view id, std::string_view rel) const;

  // The item's id in this root: the note id of a Markdown note, the path of
  // anything else. "note not found: {}".
  base::Result<std::string> wire_id_of(std::string_view reference);

  // Whether a reference in wire form names something in the app zone
  // (Library or Storage) of this root. An empty item is true.
  bool is_app_zone_item(std::string_view wire_reference);

  // ---- named settings files in .velkin (settings_files.cpp)

  // The text of "settings", "views", "main", "viewstate", "organizer" or
  // "background"; a missing file reads as "{}". Errors:
  // "unknown settings file: {}", "read {}: {}", resolve_in_root's refusals.
  base::Result<std::string> dot_read(std::string_view name) const;

  // Replaces the named file atomically, byte for byte. No lock file is taken
  // and nothing is marked: callers that need either take them first.
  base::Status dot_write(std::string_view name, std::string_view text) const;

  // Whether an on-device model may read a secure note with these block
  // lines: the note's first "local_ai_allowed" line decides ("true" allows);
  // without one, the vault's "secureLocalAi" setting must be true. A
  // settings file that is missing, unreadable or not a JSON object with a
  // boolean "secureLocalAi" forbids.
  bool local_ai_allowed(const std::vector<std::string>& lines) const;

  // The area folders under wiki/, in listing order.
  std::vector<std::string> area_names() const;

  // For tests and benchmarks that need a known clock after opening.
  void set_clock(base::Clock& clock) { clock_ = &clock; }

  // ---- boards (boards.h), and managed files, images and imports (managed_files.h)
  Boards boards();
  ManagedFiles files();

  // ---- Reading, writing, securing and moving notes (store/notes.h)
  Notes notes();
  ConstNotes notes() const;

  // The vault's Librarian rules; the defaults when the settings cannot be read.
  store::librarian_rules::LibrarianRules librarian_rules() const;

  // Where purged items go first; the process's desktop Trash unless a test
  // gives another.
  void set_trash(platform::Trash& trash) { trash_ = &trash; }
  platform::Trash& trash() const { return *trash_; }

  // ---- Main tree and named views (store/main_views.h, main_views_write.cpp)
  MainViews main_views();

  // ---- action journal (store/journal.h, journal.cpp)
  Journal journal();

  // ---- search (store_search.cpp)

  // At most `limit` hits (ranks 0 to 4) for the query, best first: the
  // full-text index picks the candidates and the exact matcher decides each
  // hit; the cached texts are scanned instead when the query has no letter
  // or digit, the root has no index, or the index fails (its error is never
  // returned). A blank query answers nothing without walking. Reference notes
  // only with `include_reference`. Error: the walk's.
  base::Result<std::vector<search::SearchHit>> search(std::string_view query, std::size_t limit,
                                                            bool include_reference);

 private:
  CorpusStore(std::filesystem::path root, bool unrestricted, bool out_of_range, bool read_only, base::Clock& clock);

  // Opens the full-text index in .velkin/search unless it is open, the
  // store is read-only or out of range, or an earlier attempt failed; a
  // failure leaves it absent.
  void open_search_index();
  // Notes that .velkin/index.json is to be read on first use.
  void load_index_cache();
  // Reads and parses the index file if it is still to be read.
  void load_pending_index() const;
  // The hash of the index file's bytes, read now and kept for the parse; 0
  // when it cannot be read.
  std::uint64_t pending_index_hash() const;
  // The marks this store would leave in the persisted walk's header.
  WalkCacheMarks walk_marks() const;
  // The persisted walk: read once per store, then kept as the bytes last
  // written; written only by a writable store.
  std::optional<WalkCacheOwner> walk_cache_owner() const;
  // Maps the persisted walk once per store (walk_cache_file_).
  void map_persisted_walk();
  std::optional<WalkCacheView> take_persisted_walk();
  // Fills in the bodies of these texts of the last walk (ensure_bodies).
  void read_texts(const std::vector<CachedNoteText*>& texts);
  // The text of the last walk's note at listing place `i`, made from its
  // persisted record (body unread) if it has none yet; null when the walk
  // kept none (an unreadable note, a board or a file).
  CachedNoteText* text_of(std::size_t i);
  void store_persisted_walk(std::string bytes);
  // Whether the index already holds the notes of the last walk, as recorded
  // by the sync that last brought it in line (store_search.cpp).
  bool search_index_matches_walk();
  void remember_search_sync();
  std::uint64_t search_folder_fingerprint() const;

  std::filesystem::path root_;
  std::optional<search::SearchIndex> search_index_;
  bool search_index_tried_ = false;
  // The persisted walk as this store last read (mapped) or wrote it; null
  // until the first walk, or when there is none.
  std::shared_ptr<const platform::files::MappedFile> walk_cache_file_;
  bool walk_cache_loaded_ = false;
  std::uint64_t search_digest_ = 0;       // from the persisted walk's header
  std::uint64_t search_fingerprint_ = 0;  // from the persisted walk's header
  std::uint64_t persisted_index_hash_ = 0;  // from the persisted walk's header
  std::uint64_t persisted_ids_digest_ = 0;  // from the persisted walk's header
  std::uint64_t walk_digest_ = 0;         // of the last walk
  bool walk_settled_ = false;             // of the last walk
  std::size_t walk_notes_read_ = 0;
  std::size_t walk_notes_reused_ = 0;
  std::shared_ptr<const WalkCache> cache_;
  // The same walk, for filling in bodies: only the store's thread touches
  // texts, while listings on other threads share folders and notes.
  WalkCache* cache_texts_ = nullptr;
  std::uint64_t walked_generation_ = 0;
  // The note index; while `index_pending_`, not read yet (index_bytes_, when
  // set, maps the file's bytes as hashed).
  mutable NoteIndex note_index_;
  mutable bool index_pending_ = false;
  mutable std::optional<platform::files::MappedFile> index_bytes_;
  // While set (and `index_pending_`), the note index is what this walk
  // decided, and is built from it on first use instead of read.
  mutable std::shared_ptr<const WalkCache> index_walk_;
  // The hash of the index file's bytes as this store last read or wrote
  // them, when note_index_ holds what they say; 0 when unknown.
  mutable std::uint64_t index_file_hash_ = 0;
  std::shared_ptr<SuppressSet> suppress_;
  bool system_trash_ = true;
  bool unrestricted_ = false;
  bool out_of_range_ = false;
  bool read_only_ = false;
  base::Clock* clock_;
  // Notes: the Trash that purge hands items to.
  platform::Trash* trash_ = &platform::system_trash();

  // Search: syncs the index with the walked notes when the walk moved on,
  // then asks it for candidates; none when either fails.
  std::optional<std::vector<std::string>> index_candidates(std::string_view query, std::size_t limit);
  // Search: reference note id → (record, whether it is a reference note)
  // for the walk it was made from, kept until the next walk; the listed
  // notes are found in the walk itself (WalkNotes::find).
  struct SearchRecord {
    const NoteMeta* note;
    bool reference;
  };
  std::shared_ptr<const WalkCache> search_records_walk_;
  std::unordered_map<std::string_view, SearchRecord> search_records_;
};

// The two write guards of the operations that check a root's flags
// themselves, in this order: format out of range, connected read-only.
base::Status check_write_flags(const CorpusStore& store);

}  // namespace store
