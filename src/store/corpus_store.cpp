#include "store/corpus_store.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include <atomic>
#include <system_error>

#include "platform/atomic_write.h"
#include "platform/descriptor_calls.h"
#include "platform/path_ops.h"
#include "store/paths.h"
#include "store/readers.h"
#include "store/welcome_note.h"

namespace store {
namespace fs = std::filesystem;

namespace {

base::Result<fs::path> canonical_root(const fs::path& root) {
  std::error_code ec;
  fs::path canonical = platform::files::canonical(root, ec);
  if (ec) return base::fail(fmt::format("canonicalize {}: {}", root.string(), ec.message()));
  return canonical;
}

// The system's description of an error, as std::error_code gives it.
std::string error_message(platform::files::Errno error) {
  return std::error_code(error, std::generic_category()).message();
}

// Resolves .velkin inside the root and creates it through the root's handle
// (mode 0777 before the process's file-creation mask).
base::Status create_velkin_folder(const platform::files::RootDir& root) {
  auto velkin = resolve_in_root(root, ".velkin");
  if (!velkin) return base::fail(velkin.error());
  if (auto made = platform::files::create_folders(*velkin); !made) {
    return base::fail(fmt::format("create {}: {}", velkin->absolute().string(), error_message(made.error())));
  }
  return {};
}

// Missing, or listed without a single entry (hidden ones count). A folder
// that exists but cannot be listed is not empty. (The root itself, before
// the store holds it: its own path is trusted.)
bool folder_is_new(const fs::path& root) {
  std::error_code ec;
  fs::file_status there = platform::files::symlink_status(root, ec);
  if (!fs::status_known(there) || there.type() == fs::file_type::not_found) return true;
  std::vector<fs::directory_entry> entries = platform::files::folder_entries(root, ec);
  if (ec) return false;
  return entries.empty();
}

base::Status create_lanes(const platform::files::RootDir& root) {
  for (std::string_view lane : kPlainLanes) {
    auto folder = resolve_in_root(root, lane);
    if (!folder) return base::fail(folder.error());
    if (auto made = platform::files::create_folders(*folder); !made) {
      return base::fail(fmt::format("create reserved folder {}: {}", lane, error_message(made.error())));
    }
  }
  return {};
}

}  // namespace

CorpusStore::CorpusStore(fs::path root, bool unrestricted, bool out_of_range, bool read_only, base::Clock& clock)
    : root_(std::move(root)),
      suppress_(SuppressSet::create(clock)),
      system_trash_(true),
      unrestricted_(unrestricted),
      out_of_range_(out_of_range),
      read_only_(read_only),
      clock_(&clock) {}

namespace {
std::atomic<bool> caches_left_to_exit{false};
}  // namespace

void leave_caches_to_exit() { caches_left_to_exit.store(true, std::memory_order_relaxed); }

CorpusStore::~CorpusStore() {
  if (!caches_left_to_exit.load(std::memory_order_relaxed)) return;
  // Moved into an object that is never freed: the process ends soon and
  // gives all of it back at once.
  struct Leftovers {
    std::shared_ptr<const WalkCache> walk;
    NoteIndex note_index;
    std::unordered_map<std::string_view, SearchRecord> search_records;
    std::optional<search::SearchIndex> search_index;
  };
  if (!cache_ && note_index_.empty() && !search_index_) return;
  [[maybe_unused]] auto* left = new Leftovers{std::move(cache_), std::move(note_index_), std::move(search_records_),
                                              std::move(search_index_)};
}

base::Result<CorpusStore> CorpusStore::open(const fs::path& root, const RootProfile& profile, base::Clock& clock) {
  const bool read_only = profile.read_only;
  if (profile.contract) {
    auto canonical = canonical_root(root);
    if (!canonical) return base::fail(canonical.error());
    if (!read_only) {
      auto handle = platform::files::RootDir::open(*canonical);
      if (!handle) return base::fail(handle.error());
      if (auto made = create_velkin_folder(*handle); !made) return base::fail(made.error());
    }
    CorpusStore store(std::move(*canonical), false, profile.out_of_range, read_only, clock);
    store.load_index_cache();
      // A contract vault's skeleton is made when the vault is created, never
    // by opening it.
    return store;
  }

  const bool was_new = folder_is_new(root);
  if (read_only) {
    std::error_code ec;
    if (!platform::files::is_directory(root, ec)) {
      return base::fail(fmt::format("read-only corpus does not exist: {}", root.string()));
    }
  } else {
    std::error_code ec;
    platform::files::create_directories(root, ec);
    if (ec) return base::fail(fmt::format("create {}: {}", root.string(), ec.message()));
  }
  auto canonical = canonical_root(root);
  if (!canonical) return base::fail(canonical.error());
  if (read_only) {
    CorpusStore store(std::move(*canonical), true, false, read_only, clock);
    store.load_index_cache();
    return store;
  }
  auto handle = platform::files::RootDir::open(*canonical);
  if (!handle) return base::fail(handle.error());
  if (auto made = create_velkin_folder(*handle); !made) return base::fail(made.error());
  CorpusStore store(std::move(*canonical), true, false, read_only, clock);
  store.load_index_cache();

  if (!profile.marker_traces) {
    if (auto made = create_lanes(*handle); !made) return base::fail(made.error());
  }
  if (was_new) {
    if (auto welcomed = add_welcome_note(store); !welcomed) return base::fail(welcomed.error());
  }
  return store;
}

base::Result<CorpusStore> CorpusStore::open_adopted(const fs::path& root, base::Clock& clock) {
  auto canonical = canonical_root(root);
  if (!canonical) return base::fail(canonical.error());
  auto handle = platform::files::RootDir::open(*canonical);
  if (!handle) return base::fail(handle.error());
  if (auto made = create_velkin_folder(*handle); !made) return base::fail(made.error());
  CorpusStore store(std::move(*canonical), true, false, false, clock);
  store.load_index_cache();
  return store;
}

base::Result<platform::files::RootDir> CorpusStore::open_root() const { return platform::files::RootDir::open(root_); }

base::Result<platform::files::BeneathPath> CorpusStore::place(std::string_view rel) const {
  return resolve_in_root(root_, rel);
}

void CorpusStore::open_search_index() {
  // Opened on first use: listing and reading never pay for the index.
  if (search_index_ || search_index_tried_) return;
  search_index_tried_ = true;
  if (out_of_range_ || read_only_) return;
  auto folder = place(".velkin/search");
  if (!folder) return;
  // The index engine opens, creates and wipes its folder by path. It is
  // given the path through this process's handle on .velkin, so a .velkin
  // swapped for a link later cannot lead it (or a wipe) outside the vault;
  // the check above refuses a link at .velkin/search itself.
  // A failure is not reported: search then scans the cached note texts.
  std::filesystem::path dir = folder->absolute();
  std::shared_ptr<const platform::files::UniqueFd> anchor;
  (void)platform::files::create_folders(folder->parent());
  if (auto velkin = platform::files::open_folder(folder->parent())) {
    anchor = std::make_shared<const platform::files::UniqueFd>(std::move(*velkin));
    std::filesystem::path through = std::filesystem::path("/proc/self/fd") / std::to_string(anchor->get());
    struct stat info;
    if (platform::files::stat_path_following(through.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
      dir = through / "search";
  }
  if (auto index = search::open_index(dir, anchor)) search_index_.emplace(std::move(*index));
}

void CorpusStore::load_index_cache() {
  note_index_.clear();
  index_bytes_.reset();
  index_walk_.reset();
  index_file_hash_ = 0;
  index_pending_ = true;
}

std::uint64_t CorpusStore::pending_index_hash() const {
  // An index to be built from a walk vouches for nothing about the file.
  if (!index_pending_ || index_walk_) return 0;
  if (!index_bytes_) {
    auto path = place(kIndexCacheRel);
    if (!path) return 0;
    // Mapped rather than read: the file is only written whole (atomically),
    // and hashing a mapping of it touches no fresh memory.
    auto mapped = platform::files::MappedFile::map(*path);
    if (!mapped) return 0;
    index_bytes_ = std::move(*mapped);
  }
  return index_file_hash(index_bytes_->bytes());
}

void CorpusStore::load_pending_index() const {
  if (!index_pending_) return;
  index_pending_ = false;
  if (index_walk_) {
    note_index_ = index_walk_->notes.note_index();
    index_walk_.reset();
    return;
  }
  std::optional<platform::files::MappedFile> bytes = std::move(index_bytes_);
  index_bytes_.reset();
  if (!bytes) {
    auto path = place(kIndexCacheRel);
    if (!path) return;
    auto mapped = platform::files::MappedFile::map(*path);
    if (!mapped) return;
    bytes = std::move(*mapped);
  }
  if (auto parsed = parse_index_file(bytes->bytes())) {
    note_index_.swap(*parsed);
    index_file_hash_ = index_file_hash(bytes->bytes());
  }
}

void CorpusStore::write_index_cache() const {
  load_pending_index();
  index_file_hash_ = 0;
  if (out_of_range_ || read_only_) return;
  auto path = place(kIndexCacheRel);
  if (!path) return;
  const std::string bytes = render_index_file(note_index_);
  if (platform::files::write_atomic(*path, bytes, platform::files::kWritePrefix))
    index_file_hash_ = index_file_hash(bytes);
}

base::Status check_write_flags(const CorpusStore& store) {
  if (store.out_of_range()) return base::fail(std::string(kOutOfRangeRefusal));
  if (store.read_only()) return base::fail(std::string(kReadOnlyRefusal));
  return {};
}

base::Status CorpusStore::ensure_writable(std::string_view rel) const {
  if (auto resolved = place(rel); !resolved) return base::fail(resolved.error());
  if (out_of_range_) return base::fail(std::string(kOutOfRangeRefusal));
  if (read_only_) return base::fail(std::string(kReadOnlyRefusal));
  if (!unrestricted_ && classify_vault_path(false, rel) != VaultZone::Library) {
    return base::fail(
        fmt::format("this location is read-only to velkin in this vault — it writes Library notes, chats, and boards "
                    "(refused: {})",
                    rel.empty() ? std::string_view("<root>") : rel));
  }
  return {};
}

}  // namespace store
