#include "store/walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <functional>
#include <deque>
#include <cerrno>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>

#include <fmt/format.h>
#define XXH_INLINE_ALL
#include <xxhash.h>

#include "base/fnv1a.h"
#include "base/ulid.h"
#include "base/unicode.h"
#include "platform/beneath.h"
#include "platform/beneath_statx.h"
#include "platform/descriptor_calls.h"
#include "store/aliases.h"
#include "store/front_matter.h"
#include "store/readers.h"
#include "store/secret_shape.h"
#include "store/shelves.h"
#include "store/stamps.h"
#include "store/titles.h"
#include "store/vault_zones.h"

namespace store {
namespace fs = std::filesystem;

namespace {

enum class JobKind { Note, Board, File, ReservedNote };

// (created, modified) in Unix milliseconds, as file_modified_ms gives them,
// from a statx taken through a handle.
using FileTimes = std::pair<std::int64_t, std::int64_t>;

constexpr unsigned kKeyMask = STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_INO | STATX_BTIME;

// One file the walk lists, found in depth-first name order. Only files whose
// whole path is valid UTF-8 are listed, so `rel` is also the path on disk,
// resolved again from the root's handle when the note is read.
struct FileJob {
  std::string rel;
  std::string_view disk_folder;  // kept by the walker for as long as the jobs
  JobKind kind;
  // The handle of the folder that holds it, among the walk's held folders
  // (Walker::stat_folders); none: found again from the root to be stated.
  std::int32_t folder_slot = -1;
  FileTimes times{0, 0};  // boards and files: taken by handle after the listing
  std::optional<NoteFileKey> key;  // notes: which file the walk saw

  // The file's name: the end of its path (a listed file's name is valid
  // UTF-8, so it is the name on disk), ending where the path ends.
  const char* name() const {
    const std::size_t slash = rel.rfind('/');
    return rel.c_str() + (slash == std::string::npos ? 0 : slash + 1);
  }
};

// What reading a note gave (or the persisted walk kept of it), before its id
// is chosen.
// The files of one walk, in walk order: in blocks, so a walk of tens of
// thousands of files never holds two copies while the list grows.
using FileJobs = std::deque<FileJob>;

struct NoteScan {
  WalkCacheEntry entry;
  std::string body;
  bool secret = false;
  bool keep = false;     // goes into the next persisted walk
  bool settled = false;  // read with a key, and unchanged for kSettleTime before
};

struct Entry {
  std::string_view raw;  // the name as the system gave it, in its folder's listing
  bool folder;           // else a regular file
};

std::string join_rel(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string out;
  out.reserve(folder.size() + 1 + name.size());
  out.append(folder).append("/").append(name);
  return out;
}

std::string last_component(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The error part of "read dir" sentences, as the listing always wrote it.
std::string dir_error_text(int error) { return std::error_code(error, std::system_category()).message(); }

bool out_of_descriptors(int error) { return error == EMFILE || error == ENFILE; }

// How many items make a thread worth starting: a thread costs its start,
// its stack and its own heap, which a few hundred reads of notes repay but a
// few hundred stats (one short system call each) do not.
inline constexpr std::size_t kReadsPerThread = 32;
inline constexpr std::size_t kStatsPerThread = 1024;

// Runs work(i) for every i below `count`, on several threads when there are
// many (one more for every `per_thread` items, up to eight): in blocks taken
// in turn, so one slow item does not hold up a thread's whole share.
template <class Work>
void run_in_blocks(std::size_t count, Work& work, std::size_t per_thread = kReadsPerThread) {
  constexpr std::size_t kParallelFrom = 256;
  constexpr std::size_t kBlock = 64;
  const std::size_t wanted = std::min<std::size_t>(8, count / per_thread);
  unsigned threads = std::min(static_cast<unsigned>(wanted), std::max(1u, std::thread::hardware_concurrency()));
  if (count < kParallelFrom || threads <= 1) {
    for (std::size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  auto drain = [&] {
    for (;;) {
      std::size_t start = next.fetch_add(kBlock, std::memory_order_relaxed);
      if (start >= count) return;
      std::size_t end = std::min(count, start + kBlock);
      for (std::size_t i = start; i < end; ++i) work(i);
    }
  };
  std::vector<std::jthread> pool;
  pool.reserve(threads - 1);
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(drain);
  drain();
  pool.clear();  // joins
}

// Walks the tree depth first through folder handles: each folder is opened
// from its parent's handle without following a link and listed through its
// own, so a folder swapped for a link while the walk runs is never entered,
// and each step costs the same at any depth. Names are used as the system
// gave them (any bytes); listing records show them as valid UTF-8.
class Walker {
 public:
  Walker(bool unrestricted, platform::files::RootDir root, std::vector<FolderMeta>& folders, base::Clock& clock)
      : unrestricted_(unrestricted), root_(std::move(root)), folders_(folders), clock_(clock) {}

  base::Status walk(const std::string& folder) {
    auto start = platform::files::BeneathPath::from_relative(root_, folder);
    if (!start) return base::fail(fmt::format("read dir {}: {}", shown_path(folder), dir_error_text(EINVAL)));
    auto fd = platform::files::open_folder(*start);
    if (!fd) return base::fail(fmt::format("read dir {}: {}", shown_path(start->rel()), dir_error_text(fd.error())));
    Frame top;
    top.disk = start->rel();
    top.shown = base::to_valid_utf8(top.disk);
    top.text = base::is_valid_utf8(top.disk);
    top.fd = std::move(*fd);
    if (auto pushed = push(std::move(top)); !pushed) return pushed;

    while (!frames_.empty()) {
      Frame& frame = frames_.back();
      if (frame.next == frame.entries.size()) {
        frames_.pop_back();
        continue;
      }
      Entry& entry = frame.entries[frame.next++];
      const bool valid_name = base::is_valid_utf8(entry.raw);
      std::string replaced;
      if (!valid_name) replaced = base::to_valid_utf8(entry.raw);
      const std::string_view name = valid_name ? std::string_view(entry.raw) : std::string_view(replaced);
      std::string rel = join_rel(frame.shown, name);
      VaultZone zone = classify_vault_path(unrestricted_, rel);
      if (zone == VaultZone::Other) continue;

      if (entry.folder) {
        if (auto entered = enter(entry, valid_name, std::move(rel), zone); !entered) return entered;
        continue;
      }
      // A note or file named by bytes that are not UTF-8 (or below such a
      // folder) could not be found again by its id or path, which are text:
      // it is left out rather than listed unreachable.
      if (!frame.text || !valid_name) continue;
      if (!ensure_open(frames_.size() - 1)) {
        return base::fail(fmt::format("read dir {}: {}", shown_path(frame.disk), dir_error_text(last_error_)));
      }
      if (entry.raw.ends_with(".lock")) {
        std::string_view guarded = std::string_view(entry.raw).substr(0, entry.raw.size() - 5);
        if (is_writer_lock_file(frame.fd.get(), entry.raw, names_regular_file(frame, guarded))) continue;
      }
      JobKind kind;
      if (zone == VaultZone::Reserved) {
        if (!name.ends_with(".md")) continue;
        kind = JobKind::ReservedNote;
      } else if (name.ends_with(".md")) {
        kind = JobKind::Note;
      } else if (name.ends_with(".excalidraw")) {
        kind = JobKind::Board;
      } else {
        kind = JobKind::File;
      }
      // Stated in a later round (stat_pending), through a handle of this
      // folder held for the purpose.
      if (frame.kept_disk == nullptr) frame.kept_disk = &kept_disks_.emplace_back(frame.disk);
      jobs_.push_back({std::move(rel), *frame.kept_disk, kind, stat_slot(frame), {0, 0}, std::nullopt});
    }
    return {};
  }

  FileJobs& jobs() { return jobs_; }

  // One stat of the name of every file listed since the last round (never a
  // link's target), through its folder's handle, on several threads: the
  // times of boards and files, the key of a note. The held handles are let
  // go afterwards.
  void stat_pending() {
    const std::size_t from = stated_;
    auto work = [&](std::size_t k) {
      FileJob& job = jobs_[from + k];
      struct statx info {};
      bool stated = false;
      if (job.folder_slot >= 0 && stat_folders_[static_cast<std::size_t>(job.folder_slot)]) {
        stated = platform::files::statx_name(stat_folders_[static_cast<std::size_t>(job.folder_slot)].get(), job.name(),
                                    AT_SYMLINK_NOFOLLOW, kKeyMask, &info) == 0;
      } else if (auto place = platform::files::BeneathPath::from_relative(root_, job.rel)) {
        auto found = platform::files::statx_at(*place, kKeyMask);
        if (found) info = *found;
        stated = found.has_value();
      }
      if (job.kind == JobKind::Board || job.kind == JobKind::File) {
        job.times = file_modified_ms(stated ? &info : nullptr, clock_);
      } else if (stated && (info.stx_mask & STATX_TYPE) && S_ISREG(info.stx_mode)) {
        job.key = note_file_key(info);
      }
    };
    run_in_blocks(jobs_.size() - from, work, kStatsPerThread);
    stated_ = jobs_.size();
    stat_folders_.clear();
    for (Frame& frame : frames_) frame.stat_slot = kNoSlotYet;
  }

 private:
  // A folder on the current way down: its listing and how far it is done.
  struct Frame {
    std::string disk;        // relative path as on disk (any bytes)
    std::string shown;       // the same as valid UTF-8
    std::string shown_lane;  // `shown` as its folder records show it
    bool text = true;        // every name on the path is valid UTF-8
    platform::files::UniqueFd fd;     // closed for folders far up the way; opened again on need
    platform::files::TypedNames listing;  // holds the names `entries` point into
    std::vector<Entry> entries;
    std::size_t next = 0;
    std::int32_t stat_slot = kNoSlotYet;
    const std::string* kept_disk = nullptr;  // `disk` in kept_disks_, once a file of it is listed
  };

  // Handles held at once on the way down. A deeper walk lets go of the
  // outermost and re-resolves it from the root if it is needed again, so a
  // vault thousands of folders deep stays far from the descriptor limit.
  static constexpr std::size_t kHeldFolders = 64;
  // Handles held for the stats of one round: once that many folders have
  // files waiting, they are stated and the handles let go.
  static constexpr std::size_t kStatFolders = 256;

  // The slot of the innermost folder's handle held for the stats (a copy of
  // the descriptor, taken with its first file); -1 when no copy could be
  // made: its files are then found again from the root.
  std::int32_t stat_slot(Frame& frame) {
    if (frame.stat_slot == kNoSlotYet) {
      if (stat_folders_.size() >= kStatFolders) stat_pending();
      frame.stat_slot = -1;
      int copy = platform::files::dup_fd_cloexec(frame.fd.get());
      if (copy >= 0) {
        frame.stat_slot = static_cast<std::int32_t>(stat_folders_.size());
        stat_folders_.emplace_back(copy);
      }
    }
    return frame.stat_slot;
  }
  static constexpr std::int32_t kNoSlotYet = -2;

  std::string shown_path(std::string_view disk_rel) const {
    fs::path full = disk_rel.empty() ? root_.path() : root_.path() / std::string(disk_rel);
    return base::to_valid_utf8(full.native());
  }

  base::Status push(Frame frame) {
    auto listed = platform::files::list_open_folder_typed_names(frame.fd.get());
    if (!listed && out_of_descriptors(listed.error())) {
      release_outer(frames_.size());
      listed = platform::files::list_open_folder_typed_names(frame.fd.get());
    }
    if (!listed) {
      return base::fail(fmt::format("read dir {}: {}", shown_path(frame.disk), dir_error_text(listed.error())));
    }
    if (!frame.shown.empty()) frame.shown_lane = lane_display_folder(unrestricted_, frame.shown);
    frame.listing = std::move(*listed);
    frame.entries.reserve(frame.listing.names.size());
    for (const platform::files::TypedNames::Name& item : frame.listing.names) {
      const std::string_view name = frame.listing.name(item);
      if (name.starts_with('.')) continue;
      if (item.type == platform::files::EntryType::Folder) {
        frame.entries.push_back({name, true});
      } else if (item.type == platform::files::EntryType::Regular) {
        frame.entries.push_back({name, false});
      }
    }
    std::sort(frame.entries.begin(), frame.entries.end(), [](const Entry& a, const Entry& b) { return a.raw < b.raw; });
    frames_.push_back(std::move(frame));
    if (frames_.size() > kHeldFolders) frames_[frames_.size() - 1 - kHeldFolders].fd = platform::files::UniqueFd();
    return {};
  }

  // Whether the folder's listing holds a regular file of this name (the
  // entries are in name order, and a name is listed once).
  static bool names_regular_file(const Frame& frame, std::string_view name) {
    auto found = std::lower_bound(frame.entries.begin(), frame.entries.end(), name,
                                  [](const Entry& entry, std::string_view wanted) { return entry.raw < wanted; });
    return found != frame.entries.end() && found->raw == name && !found->folder;
  }

  // Closes the handles of the folders above `keep` on the way down (they are
  // opened again from the root when needed).
  void release_outer(std::size_t keep) {
    for (std::size_t i = 0; i < frames_.size(); ++i) {
      if (i != keep) frames_[i].fd = platform::files::UniqueFd();
    }
    // The files waiting for a stat are stated now, and their handles let go.
    stat_pending();
  }

  // Makes sure the folder at `index` is held open, resolving it again from
  // the root's handle if it was let go. Sets last_error_ on failure.
  bool ensure_open(std::size_t index) {
    Frame& frame = frames_[index];
    if (frame.fd) return true;
    auto place = platform::files::BeneathPath::from_relative(root_, frame.disk);
    if (!place) {
      last_error_ = EINVAL;
      return false;
    }
    auto fd = platform::files::open_folder(*place);
    if (!fd && out_of_descriptors(fd.error())) {
      release_outer(index);
      fd = platform::files::open_folder(*place);
    }
    if (!fd) {
      last_error_ = fd.error();
      return false;
    }
    frame.fd = std::move(*fd);
    return true;
  }

  // Records the folder `entry` of the innermost folder and steps into it.
  base::Status enter(const Entry& entry, bool valid_name, std::string rel, VaultZone zone) {
    const std::size_t parent_index = frames_.size() - 1;
    if (!ensure_open(parent_index)) {
      return base::fail(
          fmt::format("read dir {}: {}", shown_path(frames_[parent_index].disk), dir_error_text(last_error_)));
    }
    Frame child;
    child.disk = join_rel(frames_[parent_index].disk, entry.raw);
    const std::string raw(entry.raw);
    auto fd = platform::files::open_child_folder(frames_[parent_index].fd.get(), raw);
    if (!fd && out_of_descriptors(fd.error())) {
      release_outer(parent_index);
      fd = platform::files::open_child_folder(frames_[parent_index].fd.get(), raw);
    }
    if (!fd) {
      // Replaced by a link or a file since the folder was listed: skipped as
      // links and files in a folder's place always are.
      if (fd.error() == ELOOP || fd.error() == ENOTDIR) return {};
      return base::fail(fmt::format("read dir {}: {}", shown_path(child.disk), dir_error_text(fd.error())));
    }
    const Frame& parent = frames_[parent_index];
    const bool text = parent.text && valid_name;
    if (zone != VaultZone::Reserved && !(!unrestricted_ && (rel == kContractStorage || rel == kContractInbox))) {
      FolderMeta record;
      record.id = lane_display_folder(unrestricted_, rel);
      record.name = last_component(record.id);
      if (!parent.shown.empty()) record.parent_id = parent.shown_lane;
      // Two names that differ only in bytes that are not UTF-8 show alike;
      // the folder whose bytes sort first stands for both.
      if (text || replaced_ids_.insert(record.id).second) folders_.push_back(std::move(record));
    }
    child.shown = std::move(rel);
    child.text = text;
    child.fd = std::move(*fd);
    return push(std::move(child));
  }

  bool unrestricted_;
  platform::files::RootDir root_;
  std::vector<FolderMeta>& folders_;
  base::Clock& clock_;
  std::vector<Frame> frames_;
  FileJobs jobs_;
  std::vector<platform::files::UniqueFd> stat_folders_;
  std::deque<std::string> kept_disks_;  // the folders of the jobs (stable places)
  std::size_t stated_ = 0;  // jobs before this one are stated
  std::unordered_set<std::string> replaced_ids_;  // records of folders shown with U+FFFD
  int last_error_ = 0;
};

NoteScan scan_note(bool unrestricted, const platform::files::RootDir& root, const FileJob& job,
                   std::int64_t settle_before_ns, base::Clock& clock) {
  NoteScan scan;
  WalkCacheEntry& entry = scan.entry;
  entry.rel = job.rel;
  entry.reserved = job.kind == JobKind::ReservedNote;
  // Resolved again from the root's handle, never following a link, and
  // checked on the descriptor that is read: whatever took the note's place
  // since the walk listed it, nothing outside the vault is read.
  auto place = platform::files::BeneathPath::from_relative(root, job.rel);
  if (!place) return scan;
  auto fd = platform::files::open_at(*place, O_RDONLY | O_NONBLOCK);
  if (!fd) return scan;
  auto stated = platform::files::statx_open(fd->get(), kKeyMask);
  if (!stated || !(stated->stx_mask & STATX_TYPE) || !S_ISREG(stated->stx_mode)) return scan;
  const struct statx& info = *stated;
  // The key of the file that is read, so that a change after the walk's
  // stat is seen by the next walk.
  std::optional<NoteFileKey> key = note_file_key(info);
  if (key) {
    entry.key = *key;
    scan.settled = key->ctime_ns < settle_before_ns;
  }
  auto bytes = platform::files::read_descriptor(fd->get(), static_cast<std::size_t>(info.stx_size));
  if (!bytes) return scan;
  scan.keep = scan.settled;
  if (!base::is_valid_utf8(*bytes)) return scan;
  entry.readable = true;
  ParsedNote parsed = parse_frontmatter(*bytes);
  std::string_view body = drop_leading_line_break(parsed.body);
  std::optional<std::string> created_stamp, updated_stamp;
  if (parsed.frontmatter) {
    NoteFrontmatter& fm = *parsed.frontmatter;
    if (fm.id && !fm.id->empty()) entry.frontmatter_id = fm.id;
    entry.meta.pinned = fm.pinned.value_or(false);
    if (in_lifecycle_sink(job.disk_folder)) entry.meta.origin = fm.origin;
    created_stamp = std::move(fm.created);
    updated_stamp = std::move(fm.updated);
    entry.lines = std::move(fm.lines);
  }

  NoteMeta& meta = entry.meta;
  meta.title = derive_title(body);
  meta.snippet = note_snippet(body);
  meta.body_empty = base::trim(body).empty();
  meta.disk_folder_id = std::string(job.disk_folder);
  meta.kind = EntryKind::Note;
  std::optional<std::int64_t> created = created_stamp ? parse_stamp_ms(*created_stamp) : std::nullopt;
  std::optional<std::int64_t> updated = updated_stamp ? parse_stamp_ms(*updated_stamp) : std::nullopt;
  FileTimes file_times{0, 0};
  if (!created || !updated) file_times = file_modified_ms(&info, clock);
  meta.created_at = created.value_or(file_times.first);
  meta.updated_at = updated.value_or(file_times.second);

  scan.secret = frontmatter_flag(entry.lines, frontmatter_secure) ||
                frontmatter_flag(entry.lines, frontmatter_secure_context) ||
                store::secret::contains_secret_shape_of_valid(body);
  // A secure or secret-shaped note leaves nothing of itself in the
  // persisted walk: every walk reads it again.
  if (scan.secret) scan.keep = false;
  entry.frontmatter_text = filer_field_text(entry.lines);
  scan.body = std::string(body);
  if (job.kind == JobKind::ReservedNote) {
    meta.pinned = false;
    meta.origin.reset();
    meta.folder_id = std::string(job.disk_folder);
  } else {
    meta.folder_id = display_folder(unrestricted, job.disk_folder, entry.lines);
  }
  return scan;
}

NoteMeta path_record(bool unrestricted, const FileJob& job) {
  NoteMeta meta;
  meta.id = job.rel;
  meta.kind = job.kind == JobKind::Board ? EntryKind::Board : EntryKind::File;
  const std::string_view name = job.name();
  meta.title = job.kind == JobKind::Board ? file_stem_title(name) : std::string(name);
  meta.folder_id = job.kind == JobKind::Board ? std::string(job.disk_folder)
                                              : display_folder(unrestricted, job.disk_folder, {});
  meta.disk_folder_id = std::string(job.disk_folder);
  meta.created_at = job.times.first;
  meta.updated_at = job.times.second;
  return meta;
}

// Reads the notes on several threads when there are many: reading and
// deriving titles is most of a cold walk, and the results are combined in
// walk order afterwards, so ids do not depend on the scheduling.
constexpr std::size_t kNotReused = std::numeric_limits<std::size_t>::max();

struct ScanResults {
  std::vector<std::size_t> reused;  // per job: the persisted record taken over, else kNotReused
  std::vector<std::size_t> slot;    // per job: its place in `read`, for notes read
  std::vector<NoteScan> read;
};

// Finds the persisted record of each path. Records are in walk order, as
// the jobs are, so the next record is nearly always the one: a table of
// all paths is built only when a path is not where it is expected.
class RecordFinder {
 public:
  explicit RecordFinder(const WalkCacheView& view) : view_(view) {}

  std::size_t find(std::string_view rel) {
    if (next_ < view_.size() && view_[next_].rel() == rel) return next_++;
    if (!table_built_) {
      table_built_ = true;
      table_.reserve(view_.size());
      for (std::size_t i = 0; i < view_.size(); ++i) table_.emplace(view_[i].rel(), i);
    }
    auto found = table_.find(rel);
    if (found == table_.end()) return kNotReused;
    next_ = found->second + 1;
    return found->second;
  }

 private:
  const WalkCacheView& view_;
  std::size_t next_ = 0;
  bool table_built_ = false;
  std::unordered_map<std::string_view, std::size_t> table_;
};

ScanResults scan_notes(bool unrestricted, const platform::files::RootDir& root, const FileJobs& jobs,
                       const WalkCacheView* reuse, base::Clock& clock) {
  ScanResults out;
  out.reused.assign(jobs.size(), kNotReused);
  out.slot.assign(jobs.size(), kNotReused);
  std::optional<RecordFinder> finder;
  if (reuse != nullptr) finder.emplace(*reuse);
  std::vector<std::size_t> to_read;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const FileJob& job = jobs[i];
    if (job.kind != JobKind::Note && job.kind != JobKind::ReservedNote) continue;
    if (job.key && finder) {
      // A note whose key still matches is taken from the persisted walk and
      // not read.
      const std::size_t found = finder->find(job.rel);
      if (found != kNotReused) {
        const WalkCacheRecord record = (*reuse)[found];
        if (record.key() == *job.key && record.reserved() == (job.kind == JobKind::ReservedNote)) {
          out.reused[i] = found;
          continue;
        }
      }
    }
    out.slot[i] = to_read.size();
    to_read.push_back(i);
  }
  const std::int64_t settle_before_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>((clock.wall_now() - kSettleTime).time_since_epoch())
          .count();
  out.read.resize(to_read.size());
  auto work = [&](std::size_t k) {
    out.read[k] = scan_note(unrestricted, root, jobs[to_read[k]], settle_before_ns, clock);
  };
  run_in_blocks(to_read.size(), work);
  return out;
}

// Where the previous walk's ids come from: a table by path, or the store's
// note index (id -> path), loaded on first need and turned around only when
// a guess fails.
class PreviousIds {
 public:
  static PreviousIds by_path(const PathIds& ids) {
    PreviousIds out;
    out.by_path_ = &ids;
    return out;
  }
  static PreviousIds from_index(const PreviousIndex& index) {
    PreviousIds out;
    out.load_ = &index.load;
    return out;
  }

  // The guesses of a persisted walk left in line with the index as it is
  // now need no check.
  void trust_guesses() { trusted_ = true; }

  // The id the previous walk gave `rel`; `guess` (the id a persisted record
  // holds) is checked against the index first.
  const std::string* find(const std::string& rel, std::string_view guess) {
    if (trusted_ && !guess.empty()) {
      key_.assign(guess);
      return &key_;
    }
    if (load_ != nullptr && index_ == nullptr) index_ = &(*load_)();
    if (index_ != nullptr && !guess.empty()) {
      key_.assign(guess);
      auto known = index_->find(key_);
      if (known != index_->end() && known->second == rel) return &known->first;
    }
    if (by_path_ == nullptr) {
      turned_.reserve(index_->size());
      for (const auto& [id, path] : *index_) turned_.emplace(path, id);
      by_path_ = &turned_;
    }
    auto found = by_path_->find(rel);
    return found == by_path_->end() ? nullptr : &found->second;
  }

 private:
  const PathIds* by_path_ = nullptr;
  const std::function<const NoteIndex&()>* load_ = nullptr;
  const NoteIndex* index_ = nullptr;
  bool trusted_ = false;
  PathIds turned_;
  std::string key_;  // the guess, as the index's key type
};

// The ids a walk has given so far, as views of storage that outlives the
// walk (the ids table's keys, the persisted walk's records). Each slot of
// the open-addressing table is one word, the id's place in `ids_` and the
// top of its hash, so that a look-up compares bytes only on a likely match
// and the table a large vault starts with is half the size views would
// take. A walk that asks about an id and then adds it hashes it once.
class GivenIds {
 public:
  explicit GivenIds(std::size_t expected) {
    table_.assign(std::bit_ceil(std::max<std::size_t>(16, expected * 2)), 0);
    ids_.reserve(expected);
  }

  static std::uint64_t hash_of(std::string_view id) { return XXH3_64bits(id.data(), id.size()); }

  bool contains(std::string_view id) const { return contains(id, hash_of(id)); }
  bool contains(std::string_view id, std::uint64_t hash) const {
    const std::size_t mask = table_.size() - 1;
    for (std::size_t slot = hash & mask; table_[slot] != 0; slot = (slot + 1) & mask) {
      if (matches(table_[slot], hash, id)) return true;
    }
    return false;
  }

  void add(std::string_view id) { add(id, hash_of(id)); }
  void add(std::string_view id, std::uint64_t hash) {
    if ((ids_.size() + 1) * 2 > table_.size()) grow();
    // An empty id still needs a non-null view to compare with.
    ids_.push_back(id.data() != nullptr ? id : std::string_view("", 0));
    place(hash, ids_.size());
  }

 private:
  static constexpr std::uint64_t kTagMask = 0xFFFFFFFF00000000u;

  bool matches(std::uint64_t slot, std::uint64_t hash, std::string_view id) const {
    return (slot & kTagMask) == (hash & kTagMask) && ids_[(slot & 0xFFFFFFFFu) - 1] == id;
  }
  // `place` counts from one, so that zero marks an empty slot.
  void place(std::uint64_t hash, std::size_t place) {
    const std::size_t mask = table_.size() - 1;
    std::size_t slot = hash & mask;
    while (table_[slot] != 0) slot = (slot + 1) & mask;
    table_[slot] = (hash & kTagMask) | static_cast<std::uint32_t>(place);
  }
  void grow() {
    table_.assign(table_.size() * 2, 0);
    for (std::size_t i = 0; i < ids_.size(); ++i) place(hash_of(ids_[i]), i + 1);
  }

  std::vector<std::uint64_t> table_;
  std::vector<std::string_view> ids_;
};

}  // namespace

std::optional<NoteBody> read_note_body(const platform::files::RootDir& root, const std::string& rel,
                                       const std::optional<NoteFileKey>& known_clear) {
  auto place = platform::files::BeneathPath::from_relative(root, rel);
  if (!place) return std::nullopt;
  auto fd = platform::files::open_at(*place, O_RDONLY | O_NONBLOCK);
  if (!fd) return std::nullopt;
  auto stated = platform::files::statx_open(fd->get(), known_clear ? kKeyMask : STATX_TYPE | STATX_SIZE);
  if (!stated || !(stated->stx_mask & STATX_TYPE) || !S_ISREG(stated->stx_mode)) return std::nullopt;
  const struct statx& info = *stated;
  // The key is taken before the bytes are read, as the walk takes it: a
  // change while they are read gives the file another key.
  const bool clear = known_clear && note_file_key(info) == *known_clear;
  auto bytes = platform::files::read_descriptor(fd->get(), static_cast<std::size_t>(info.stx_size));
  if (!bytes || !base::is_valid_utf8(*bytes)) return std::nullopt;
  ParsedNote parsed = parse_frontmatter(*bytes);
  std::string_view body = drop_leading_line_break(parsed.body);
  NoteBody out;
  if (clear) {
    out.body = std::string(body);
    return out;
  }
  if (parsed.frontmatter) {
    out.secret = frontmatter_flag(parsed.frontmatter->lines, frontmatter_secure) ||
                 frontmatter_flag(parsed.frontmatter->lines, frontmatter_secure_context);
  }
  out.secret = out.secret || store::secret::contains_secret_shape_of_valid(body);
  out.body = std::string(body);
  return out;
}

void read_unread_bodies(const platform::files::RootDir& root, const std::vector<CachedNoteText*>& texts) {
  auto work = [&](std::size_t i) {
    CachedNoteText& text = *texts[i];
    if (text.unread_rel.empty()) return;
    if (auto read = read_note_body(root, text.unread_rel, text.unread_key)) {
      text.body = std::move(read->body);
      text.secret = text.secret || read->secret;
    }
    text.unread_rel.clear();
    text.unread_rel.shrink_to_fit();
    text.unread_key.reset();
  };
  run_in_blocks(texts.size(), work);
}

bool is_writer_lock_file(int folder_fd, std::string_view name, bool guarded_sibling_exists) {
  if (!name.ends_with(".lock") || name.size() <= 5) return false;
  if (guarded_sibling_exists) return true;
  // A lock taken for a file about to be created has no sibling yet; it holds
  // a process id and a line feed (or nothing, for an instant).
  constexpr off_t kMaxLockBytes = 24;
  const std::string raw(name);
  int fd = platform::files::open_name(folder_fd, raw.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  platform::files::UniqueFd file(fd);
  struct stat info;
  if (platform::files::stat_fd(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxLockBytes)
    return false;
  auto bytes = platform::files::read_descriptor(file.get(), static_cast<std::size_t>(info.st_size));
  if (!bytes || bytes->size() > static_cast<std::size_t>(kMaxLockBytes)) return false;
  std::string_view text = *bytes;
  if (text.ends_with('\n')) text.remove_suffix(1);
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

namespace {

base::Status walk_from(bool unrestricted, const fs::path& root, std::string_view folder, PreviousIds previous,
                       std::uint64_t index_hash, WalkOutput& out, base::Clock& clock,
                       const std::function<const WalkCacheView*()>& get_reuse) {
  auto root_dir = platform::files::RootDir::open(root);
  if (!root_dir) {
    // The sentence names the folder that could not be read, as for any
    // folder below.
    int fd = platform::files::open_path_raw(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return base::fail(fmt::format("read dir {}: {}", root.string(), dir_error_text(errno)));
    platform::files::close_fd(fd);
    return base::fail(root_dir.error());
  }
  Walker walker(unrestricted, *root_dir, out.folders, clock);
  if (auto visited = walker.walk(std::string(folder)); !visited) return visited;
  walker.stat_pending();
  FileJobs& jobs = walker.jobs();
  const WalkCacheView* reuse = get_reuse ? get_reuse() : nullptr;
  if (reuse != nullptr && index_hash != 0 && reuse->marks().index_hash == index_hash) previous.trust_guesses();
  ScanResults scans = scan_notes(unrestricted, *root_dir, jobs, reuse, clock);

  // The persisted walk is written again only when it would change: an entry
  // was added, or an old one was not taken over (its note changed, went, or
  // is secret now).
  for (std::size_t found : scans.reused) out.notes_reused += found != kNotReused ? 1 : 0;
  for (const NoteScan& scan : scans.read) out.notes_kept += scan.keep ? 1 : 0;
  out.notes_read = scans.read.size();
  out.persisted_changed = reuse == nullptr || out.notes_kept > 0 || out.notes_reused != reuse->size();
  // Notes read in place from the persisted walk take no room in these.
  out.notes.reserve(jobs.size() - out.notes_reused);
  out.texts.reserve(scans.read.size());
  out.ids.reserve(scans.read.size());

  std::uint64_t digest = base::fnv1a64(unrestricted ? "plain" : "contract");
  std::uint64_t ids_digest = base::kFnv1a64Offset;
  auto add_to_digest = [&digest](std::string_view bytes) {
    digest = base::fnv1a64_update(digest, bytes);
    digest = base::fnv1a64_update(digest, std::string_view("\0", 1));
  };
  GivenIds given(scans.read.size() + out.notes_reused);
  out.order.reserve(jobs.size());
  auto add_owned = [&out](NoteMeta meta) {
    out.order.push_back({static_cast<std::uint32_t>(out.notes.size()), false});
    out.notes.push_back(std::move(meta));
  };
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    FileJob& job = jobs[i];
    if (job.kind == JobKind::Board || job.kind == JobKind::File) {
      add_owned(path_record(unrestricted, job));
      continue;
    }
    const bool reused = scans.reused[i] != kNotReused;
    NoteScan* scan = reused ? nullptr : &scans.read[scans.slot[i]];
    std::optional<WalkCacheRecord> record;
    if (reused) record = (*reuse)[scans.reused[i]];
    const bool readable = reused ? record->readable() : scan->entry.readable;
    if (!reused && !scan->settled && readable) out.settled = false;
    bool persist = out.persisted_changed && (reused || scan->keep);
    if (!readable) {
      if (persist) {
        if (reused) reuse->copy_to(scans.reused[i], out.persisted);
        else out.persisted.add(scan->entry);
      }
      continue;
    }
    const NoteFileKey key = reused ? record->key() : scan->entry.key;
    add_to_digest(job.rel);
    add_to_digest(std::string_view(reinterpret_cast<const char*>(&key), sizeof(key)));
    // A note that keeps its record's id is read in place: no record and no
    // text are built for it here.
    if (reused && job.kind == JobKind::Note) {
      std::optional<std::string_view> frontmatter_id = record->frontmatter_id();
      const std::string_view recorded_id = record->id();
      const std::uint64_t recorded_hash = GivenIds::hash_of(recorded_id);
      const bool keeps_id = frontmatter_id && !given.contains(*frontmatter_id)
                                ? *frontmatter_id == recorded_id
                                : !recorded_id.empty() && !given.contains(recorded_id, recorded_hash) &&
                                      [&] {
                                        const std::string* known = previous.find(job.rel, recorded_id);
                                        return known != nullptr && *known == recorded_id;
                                      }();
      if (keeps_id) {
        add_to_digest(recorded_id);
        ids_digest = base::fnv1a64_update(ids_digest, recorded_id);
        ids_digest = base::fnv1a64_update(ids_digest, std::string_view("\0", 1));
        ids_digest = base::fnv1a64_update(ids_digest, job.rel);
        ids_digest = base::fnv1a64_update(ids_digest, std::string_view("\0", 1));
        if (persist) reuse->copy_to(scans.reused[i], out.persisted);
        given.add(recorded_id, recorded_hash);
        out.order.push_back({static_cast<std::uint32_t>(scans.reused[i]), true});
        continue;
      }
    }
    CachedNoteText text;
    if (reused) {
      text.frontmatter_text = record->frontmatter_text();
      text.unread_rel = job.rel;
      text.unread_key = key;
    } else {
      text.frontmatter_text = scan->entry.frontmatter_text;
      text.secret = scan->secret;
      text.body = std::move(scan->body);
    }
    NoteMeta meta = reused ? record->meta() : std::move(scan->entry.meta);
    if (job.kind == JobKind::ReservedNote) {
      add_to_digest("reserved");
      meta.id = job.rel;
      meta.aliases.clear();
      if (persist) {
        if (reused) {
          reuse->copy_to(scans.reused[i], out.persisted);
        } else {
          scan->entry.meta = meta;
          out.persisted.add(scan->entry);
        }
      }
      out.texts.insert_or_assign(job.rel, std::move(text));
      out.reserved_notes.push_back(std::move(meta));
      continue;
    }
    std::optional<std::string_view> frontmatter_id;
    if (reused) frontmatter_id = record->frontmatter_id();
    else if (scan->entry.frontmatter_id) frontmatter_id = *scan->entry.frontmatter_id;
    // The id the persisted record holds, if any (meta.id as it was read).
    const std::string recorded_id = std::move(meta.id);
    std::string id;
    if (frontmatter_id && !given.contains(*frontmatter_id)) {
      id = std::string(*frontmatter_id);
    } else if (const std::string* known = previous.find(job.rel, recorded_id);
               known != nullptr && !given.contains(*known)) {
      id = *known;
    } else {
      do {
        id = base::new_ulid(clock);
      } while (given.contains(id));
    }
    add_to_digest(id);
    ids_digest = base::fnv1a64_update(ids_digest, id);
    ids_digest = base::fnv1a64_update(ids_digest, std::string_view("\0", 1));
    ids_digest = base::fnv1a64_update(ids_digest, job.rel);
    ids_digest = base::fnv1a64_update(ids_digest, std::string_view("\0", 1));
    // The aliases follow from the path, title, id and front matter: a
    // persisted record's stand while the id is the one it was made with.
    if (!reused) {
      meta.aliases = note_aliases(fs::path(job.rel), meta.title, id, scan->entry.lines);
    } else if (id != recorded_id) {
      meta.aliases = note_aliases(fs::path(job.rel), meta.title, id, record->lines());
    }
    meta.id = id;
    if (reused && id != recorded_id && !out.persisted_changed) {
      // A record whose note now has another id is written again, so that
      // the id every record holds stays the one its note was given last.
      // The records before it were all taken over as they were.
      out.persisted_changed = true;
      for (std::size_t j = 0; j < i; ++j) {
        if (scans.reused[j] != kNotReused) reuse->copy_to(scans.reused[j], out.persisted);
      }
      persist = true;
    }
    if (persist) {
      if (reused && id == recorded_id) {
        reuse->copy_to(scans.reused[i], out.persisted);
      } else {
        WalkCacheEntry entry = reused ? record->entry() : std::move(scan->entry);
        entry.meta = meta;
        out.persisted.add(entry);
      }
    }
    // The job's path is not needed past this point.
    given.add(out.ids.emplace(id, std::move(job.rel)).first->first);
    out.texts.insert_or_assign(std::move(id), std::move(text));
    add_owned(std::move(meta));
  }
  out.digest = digest;
  out.ids_digest = ids_digest;
  return {};
}

}  // namespace

base::Status walk(bool unrestricted, const fs::path& root, std::string_view folder, const PathIds& previous,
                  WalkOutput& out, base::Clock& clock, const std::function<const WalkCacheView*()>& reuse) {
  return walk_from(unrestricted, root, folder, PreviousIds::by_path(previous), 0, out, clock, reuse);
}

base::Status walk_with_index(bool unrestricted, const fs::path& root, std::string_view folder,
                             const PreviousIndex& previous, WalkOutput& out, base::Clock& clock,
                             const std::function<const WalkCacheView*()>& reuse) {
  return walk_from(unrestricted, root, folder, PreviousIds::from_index(previous), previous.file_hash, out, clock,
                   reuse);
}

}  // namespace store
