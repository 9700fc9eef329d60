// CorpusStore's listing side: the cached walk and the lookups built on it.
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <future>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>

#include "store/corpus_store.h"
#include "platform/atomic_write.h"
#include "platform/descriptor_calls.h"
#include "store/paths.h"
#include "store/walk.h"
#include "store/secret_fingerprints.h"
#include "store/wire_ids.h"

namespace store {
namespace fs = std::filesystem;

namespace {

// From this size (some thousands of notes) the persisted walk is checked on
// a thread of its own while the folders are listed.
constexpr std::size_t kCheckAsideFrom = std::size_t{1} << 20;

// Folders that hold notes but were not walked (a contract vault shows notes
// of wiki/_inbox under their shelf, which need not exist on disk) get
// records of their own, up to the first ancestor that has one.
void add_missing_folders(std::vector<FolderMeta>& folders, const WalkNotes& notes) {
  // Views of the folders' ids, of the records' folder ids and of the ids
  // added (kept in `added` until the records are appended).
  std::unordered_set<std::string_view> known;
  for (const auto& folder : folders) known.insert(folder.id);
  std::deque<std::string> added;
  std::vector<FolderMeta> extra;
  for (std::size_t i = 0; i < notes.count(); ++i) {
    std::string_view current = notes.folder_id(i);
    while (!current.empty() && !known.contains(current)) {
      current = added.emplace_back(current);
      known.insert(current);
      std::size_t slash = current.rfind('/');
      FolderMeta record;
      record.id = current;
      if (slash == std::string_view::npos) {
        record.name = current;
        extra.push_back(std::move(record));
        break;
      }
      record.name = current.substr(slash + 1);
      record.parent_id = std::string(current.substr(0, slash));
      extra.push_back(std::move(record));
      current = current.substr(0, slash);
    }
  }
  for (FolderMeta& record : extra) folders.push_back(std::move(record));
}

bool newer_then_id(const NoteMeta& a, const NoteMeta& b) {
  if (a.updated_at != b.updated_at) return a.updated_at > b.updated_at;
  return a.id < b.id;
}

// A relative path whose pieces are plain names: not absolute, no empty
// piece, no piece beginning ".". Unlike a new folder's name, an existing
// file may carry ":" in its name.
bool plain_item_rel(std::string_view rel) {
  if (rel.empty() || rel.front() == '/' || rel.find('\0') != std::string_view::npos) return false;
  std::size_t pos = 0;
  while (true) {
    std::size_t slash = rel.find('/', pos);
    std::string_view piece = rel.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    if (piece.empty() || piece.front() == '.') return false;
    if (slash == std::string_view::npos) return true;
    pos = slash + 1;
  }
}

bool names_regular_file(const fs::path& root, std::string_view rel) {
  auto place = resolve_in_root(root, rel);
  if (!place) return false;
  auto info = platform::files::stat_at(*place);
  return info && S_ISREG(info->st_mode);
}

std::optional<std::string> id_of_path(const NoteIndex& index, std::string_view rel) {
  for (const auto& [id, path] : index) {
    if (path == rel) return id;
  }
  return std::nullopt;
}

}  // namespace

base::Status CorpusStore::ensure_walked() {
  const std::uint64_t generation = suppress_->generation();
  if (cache_ && walked_generation_ == generation) return {};

  // The persisted walk is mapped now. A large one is checked on another
  // thread while the folders are listed and stated, and the walk waits for
  // it only before it looks at the notes; a small one is checked here, where
  // starting a thread would cost more than the check.
  map_persisted_walk();
  std::optional<WalkCacheView> persisted;
  std::future<void> loading;
  if (walk_cache_file_ != nullptr && walk_cache_file_->bytes().size() >= kCheckAsideFrom) {
    loading = std::async(std::launch::async, [&] { persisted = take_persisted_walk(); });
  } else {
    persisted = take_persisted_walk();
  }
  auto reuse = [&]() -> const WalkCacheView* {
    if (loading.valid()) loading.wait();
    return persisted ? &*persisted : nullptr;
  };
  // While the index file is unread, its bytes are only hashed: a persisted
  // walk left in line with them vouches for the ids of its records, and the
  // file is parsed only if some note needs more.
  const std::uint64_t index_hash = pending_index_hash();
  const PreviousIndex previous{.load = [this]() -> const NoteIndex& { return note_index(); }, .file_hash = index_hash};
  WalkOutput out;
  base::Status visited = walk_with_index(unrestricted_, root_, "", previous, out, *clock_, reuse);
  if (loading.valid()) loading.wait();
  if (!visited) return visited;
  const bool had_persisted = persisted.has_value();
  walk_digest_ = out.digest;
  walk_settled_ = out.settled;
  walk_notes_read_ = out.notes_read;
  walk_notes_reused_ = out.notes_reused;

  // The records read in place keep the persisted walk's mapping for as long
  // as the walk is in use.
  auto walked = std::make_shared<WalkCache>();
  walked->notes = WalkNotes(std::move(out.notes), std::move(out.ids), out.order, std::move(persisted));
  persisted.reset();

  // The index file already says what this walk found when it still has the
  // bytes the persisted walk was left in line with and every note kept the
  // id it had then; the note index is then built from the walk only if
  // someone asks for it. Otherwise it is compared (and parsed, if still
  // unread).
  if (index_pending_ && index_hash != 0 && had_persisted && persisted_index_hash_ == index_hash &&
      persisted_ids_digest_ == out.ids_digest) {
    note_index_.clear();
    index_bytes_.reset();
    index_file_hash_ = index_hash;
    index_walk_ = walked;
  } else {
    NoteIndex ids = walked->notes.note_index();
    const bool index_same = ids == note_index();
    note_index_ = std::move(ids);
    if (!index_same) write_index_cache();
  }

  const WalkCacheMarks found = walk_marks();
  persisted_index_hash_ = index_file_hash_;
  persisted_ids_digest_ = index_file_hash_ != 0 ? out.ids_digest : 0;
  if (out.persisted_changed) {
    if (auto current = walk_cache_owner()) store_persisted_walk(out.persisted.finish(*current, walk_marks()));
  } else if (walk_cache_file_ != nullptr && walk_marks() != found) {
    std::string bytes(walk_cache_file_->bytes());
    if (set_walk_cache_marks(bytes, walk_marks())) store_persisted_walk(std::move(bytes));
  }

  add_missing_folders(out.folders, walked->notes);
  std::stable_sort(out.folders.begin(), out.folders.end(),
                   [](const FolderMeta& a, const FolderMeta& b) { return a.id < b.id; });
  std::stable_sort(out.reserved_notes.begin(), out.reserved_notes.end(), newer_then_id);

  for (const auto& [key, text] : out.texts) {
    if (text.secret) store::secret::remember_secure_text(text.body);
  }

  walked->folders = std::move(out.folders);
  walked->reserved_notes = std::move(out.reserved_notes);
  walked->texts = std::move(out.texts);
  cache_texts_ = walked.get();
  cache_ = std::move(walked);
  walked_generation_ = generation;
  return {};
}

std::optional<bool> WalkCache::note_secret(std::size_t i) const {
  const WalkNotes::Item& item = notes.item(i);
  if (item.kind != EntryKind::Note) return std::nullopt;
  if (auto text = texts.find(std::string(item.id)); text != texts.end()) return text->second.secret;
  if (item.reused) return false;
  return std::nullopt;
}

std::optional<NoteFileKey> CorpusStore::clear_file_key(std::string_view id, std::string_view rel) const {
  if (!cache_) return std::nullopt;
  const WalkNotes& notes = cache_->notes;
  const std::optional<std::size_t> at = notes.find(id);
  if (!at || !notes.reused(*at) || notes.rel(*at) != rel) return std::nullopt;
  return notes.file_key(*at);
}

CachedNoteText* CorpusStore::text_of(std::size_t i) {
  if (cache_texts_ == nullptr) return nullptr;
  const WalkNotes& notes = cache_texts_->notes;
  const WalkNotes::Item& item = notes.item(i);
  if (item.kind != EntryKind::Note) return nullptr;
  auto found = cache_texts_->texts.find(std::string(item.id));
  if (found != cache_texts_->texts.end()) return &found->second;
  if (!item.reused) return nullptr;
  CachedNoteText text;
  text.frontmatter_text = notes.frontmatter_text(i);
  text.unread_rel = notes.rel(i);
  text.unread_key = notes.file_key(i);
  return &cache_texts_->texts.emplace(std::string(item.id), std::move(text)).first->second;
}

void CorpusStore::ensure_bodies() {
  if (cache_texts_ == nullptr) return;
  // Every note read in place gets its text first.
  const WalkNotes& notes = cache_texts_->notes;
  if (notes.any_reused()) {
    for (std::size_t i = 0; i < notes.count(); ++i) {
      if (notes.reused(i)) (void)text_of(i);
    }
  }
  std::vector<CachedNoteText*> unread;
  for (auto& [key, text] : cache_texts_->texts) {
    if (!text.unread_rel.empty()) unread.push_back(&text);
  }
  read_texts(unread);
}

void CorpusStore::read_texts(const std::vector<CachedNoteText*>& texts) {
  if (texts.empty()) return;
  auto root = open_root();
  if (!root) return;
  std::vector<bool> secret_before;
  secret_before.reserve(texts.size());
  for (const CachedNoteText* text : texts) secret_before.push_back(text->secret);
  read_unread_bodies(*root, texts);
  // A note that turned secret since the walk is remembered as the walk
  // remembers every secret note.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i]->secret && !secret_before[i]) store::secret::remember_secure_text(texts[i]->body);
  }
}

std::optional<WalkCacheOwner> CorpusStore::walk_cache_owner() const {
  auto root = open_root();
  if (!root) return std::nullopt;
  struct stat info;
  if (platform::files::stat_fd(root->fd(), &info) != 0) return std::nullopt;
  return WalkCacheOwner{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                        unrestricted_};
}

void CorpusStore::map_persisted_walk() {
  if (walk_cache_loaded_) return;
  walk_cache_loaded_ = true;
  if (auto path = place(kWalkCacheRel)) {
    if (auto mapped = platform::files::MappedFile::map(*path)) {
      walk_cache_file_ = std::make_shared<const platform::files::MappedFile>(std::move(*mapped));
    }
  }
}

std::optional<WalkCacheView> CorpusStore::take_persisted_walk() {
  map_persisted_walk();
  std::optional<WalkCacheView> view;
  if (auto owner = walk_cache_owner()) view = WalkCacheView::open(walk_cache_file_, *owner);
  if (!view) {
    // Damaged, foreign or missing: as if there were none, and rewritten by
    // this walk.
    walk_cache_file_.reset();
    search_digest_ = 0;
    search_fingerprint_ = 0;
    persisted_index_hash_ = 0;
    persisted_ids_digest_ = 0;
    return std::nullopt;
  }
  search_digest_ = view->marks().search_digest;
  search_fingerprint_ = view->marks().search_fingerprint;
  persisted_index_hash_ = view->marks().index_hash;
  persisted_ids_digest_ = view->marks().ids_digest;
  return view;
}

WalkCacheMarks CorpusStore::walk_marks() const {
  return WalkCacheMarks{search_digest_, search_fingerprint_, persisted_index_hash_, persisted_ids_digest_};
}

void CorpusStore::store_persisted_walk(std::string bytes) {
  auto kept =
      std::make_shared<const platform::files::MappedFile>(platform::files::MappedFile::from_bytes(std::move(bytes)));
  walk_cache_file_ = kept;
  if (out_of_range_ || read_only_) return;
  auto path = place(kWalkCacheRel);
  if (!path) return;
  // Failures are ignored: the persisted walk is only an aid.
  (void)platform::files::write_atomic(*path, kept->bytes(), platform::files::kWritePrefix);
}

base::Result<Listing> CorpusStore::list() {
  if (auto walked = ensure_walked(); !walked) return base::fail(walked.error());
  return Listing(cache_);
}

base::Result<std::string> CorpusStore::rel_for_id(std::string_view id) {
  // While the note index is still to be built from the walk, the walk
  // answers for the notes it holds, without building it.
  if (index_pending_ && index_walk_) {
    const WalkNotes* notes = &index_walk_->notes;
    auto at = notes->find(id);
    if (!at) {
      // Not a note of the walk, so not in the index built from it either;
      // unless a new walk finds it.
      if (auto walked = ensure_walked(); !walked) return base::fail(walked.error());
      if (index_pending_ && index_walk_ && !index_walk_->notes.find(id)) {
        return base::fail(fmt::format("note not found: {}", id));
      }
    } else if (notes->item(*at).kind == EntryKind::Note) {
      std::string rel(notes->rel(*at));
      if (names_regular_file(root_, rel)) return rel;
    }
  }
  const std::string key(id);
  if (auto found = note_index().find(key); found != note_index_.end() && names_regular_file(root_, found->second)) {
    return found->second;
  }
  if (auto walked = ensure_walked(); !walked) return base::fail(walked.error());
  if (auto found = note_index().find(key); found != note_index_.end()) return found->second;
  return base::fail(fmt::format("note not found: {}", id));
}

base::Result<std::string> CorpusStore::resolve_note_rel(std::string_view reference) {
  if (plain_item_rel(reference) && names_regular_file(root_, reference)) return std::string(reference);
  return rel_for_id(reference);
}

base::Result<std::string> CorpusStore::wire_id_of(std::string_view reference) {
  auto rel = resolve_note_rel(reference);
  if (!rel) return base::fail(rel.error());
  if (!rel->ends_with(".md")) return *rel;
  if (auto id = id_of_path(note_index(), *rel)) return *id;
  if (auto walked = ensure_walked(); !walked) return base::fail(walked.error());
  if (auto id = id_of_path(note_index_, *rel)) return *id;
  return base::fail(fmt::format("note not found: {}", reference));
}

bool CorpusStore::is_app_zone_item(std::string_view wire_reference) {
  // An item of this root whose own id holds a ":" (a file named "a:b.png")
  // is taken whole before the text is read as "{rootId}:{id}".
  std::string rel;
  if (wire_reference.find(':') != std::string_view::npos) {
    if (auto whole = resolve_note_rel(wire_reference)) rel = std::move(*whole);
  }
  if (rel.empty()) {
    auto [root_part, item] = split_root_id(wire_reference);
    if (item.empty()) return true;
    if (cache_ && walked_generation_ == suppress_->generation()) {
      // With a current walk the id is looked up first, which costs no
      // system call: a path that names no note's id is itself whether or not
      // a file is there (a listing asks this of every folder and file), and
      // only a note found elsewhere needs the path looked at.
      auto by_id = rel_for_id(item);
      if (by_id && *by_id != item && !(plain_item_rel(item) && names_regular_file(root_, item))) {
        item = std::move(*by_id);
      }
      rel = std::move(item);
    } else {
      auto resolved = resolve_note_rel(item);
      rel = resolved ? std::move(*resolved) : std::move(item);
    }
  }
  return in_app_zone(classify_vault_path(unrestricted_, rel));
}

}  // namespace store
