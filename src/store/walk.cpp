#include "store/walk.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>

#include <fmt/format.h>

#include "base/ulid.h"
#include "base/unicode.h"
#include "store/aliases.h"
#include "store/front_matter.h"
#include "store/readers.h"
#include "store/secret_shape.h"
#include "store/shelves.h"
#include "store/stamps.h"
#include "store/titles.h"
#include "store/vault_zones.h"

namespace corpus {
namespace fs = std::filesystem;

namespace {

enum class JobKind { Note, Board, File, ReservedNote };

// One file the walk lists, found in depth-first name order.
struct FileJob {
  fs::path disk;
  std::string rel;
  std::string disk_folder;
  std::string name;
  JobKind kind;
};

// What reading a note gave, before its id is chosen.
struct NoteScan {
  bool readable = false;
  std::optional<std::string> frontmatter_id;
  std::vector<std::string> lines;
  NoteMeta meta;
  CachedNoteText text;
};

struct Entry {
  std::string raw;  // the name as the system gave it
  fs::file_type type;
  fs::path disk;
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

class Walker {
 public:
  Walker(bool unrestricted, const fs::path& root, std::vector<FolderMeta>& folders)
      : unrestricted_(unrestricted), root_(root), folders_(folders) {}

  base::Status visit(const std::string& folder) {
    fs::path dir = folder.empty() ? root_ : root_ / folder;
    std::vector<Entry> entries;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return base::fail(fmt::format("read dir {}: {}", dir.string(), ec.message()));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return base::fail(fmt::format("read dir {}: {}", dir.string(), ec.message()));
      std::string raw = it->path().filename().native();
      if (raw.starts_with('.')) continue;
      std::error_code type_ec;
      fs::file_status status = it->symlink_status(type_ec);
      if (type_ec) continue;
      entries.push_back({std::move(raw), status.type(), it->path()});
    }
    if (ec) return base::fail(fmt::format("read dir {}: {}", dir.string(), ec.message()));
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.raw < b.raw; });

    std::unordered_set<std::string_view> regular_names;
    for (const Entry& entry : entries) {
      if (entry.type == fs::file_type::regular) regular_names.insert(entry.raw);
    }

    std::string shown_folder = folder.empty() ? std::string() : lane_display_folder(unrestricted_, folder);
    for (Entry& entry : entries) {
      if (entry.type != fs::file_type::directory && entry.type != fs::file_type::regular) continue;
      std::string name = base::is_valid_utf8(entry.raw) ? entry.raw : base::to_valid_utf8(entry.raw);
      std::string rel = join_rel(folder, name);
      VaultZone zone = classify_vault_path(unrestricted_, rel);
      if (zone == VaultZone::Other) continue;

      if (entry.type == fs::file_type::directory) {
        if (zone != VaultZone::Reserved && !(!unrestricted_ && (rel == kContractStorage || rel == kContractInbox))) {
          FolderMeta record;
          record.id = lane_display_folder(unrestricted_, rel);
          record.name = last_component(record.id);
          if (!folder.empty()) record.parent_id = shown_folder;
          folders_.push_back(std::move(record));
        }
        if (auto walked = visit(rel); !walked) return walked;
        continue;
      }

      if (entry.raw.ends_with(".lock")) {
        std::string_view guarded = std::string_view(entry.raw).substr(0, entry.raw.size() - 5);
        if (is_writer_lock_file(entry.disk, entry.raw, regular_names.contains(guarded))) continue;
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
      jobs_.push_back({std::move(entry.disk), std::move(rel), folder, std::move(name), kind});
    }
    return {};
  }

  std::vector<FileJob>& jobs() { return jobs_; }

 private:
  bool unrestricted_;
  const fs::path& root_;
  std::vector<FolderMeta>& folders_;
  std::vector<FileJob> jobs_;
};

NoteScan scan_note(bool unrestricted, const FileJob& job, base::Clock& clock) {
  NoteScan scan;
  auto bytes = fsutil::read_file_bytes(job.disk);
  if (!bytes || !base::is_valid_utf8(*bytes)) return scan;
  scan.readable = true;
  ParsedNote parsed = parse_frontmatter(*bytes);
  std::string_view body = parsed.body;
  if (body.starts_with("\r\n")) {
    body.remove_prefix(2);
  } else if (body.starts_with('\n')) {
    body.remove_prefix(1);
  }
  std::optional<std::string> created_stamp, updated_stamp;
  if (parsed.frontmatter) {
    NoteFrontmatter& fm = *parsed.frontmatter;
    if (fm.id && !fm.id->empty()) scan.frontmatter_id = fm.id;
    scan.meta.pinned = fm.pinned.value_or(false);
    if (in_lifecycle_sink(job.disk_folder)) scan.meta.origin = fm.origin;
    created_stamp = std::move(fm.created);
    updated_stamp = std::move(fm.updated);
    scan.lines = std::move(fm.lines);
  }

  NoteMeta& meta = scan.meta;
  meta.title = derive_title(body);
  meta.snippet = note_snippet(body);
  meta.body_empty = base::trim(body).empty();
  meta.disk_folder_id = job.disk_folder;
  meta.kind = EntryKind::Note;
  std::optional<std::int64_t> created = created_stamp ? parse_stamp_ms(*created_stamp) : std::nullopt;
  std::optional<std::int64_t> updated = updated_stamp ? parse_stamp_ms(*updated_stamp) : std::nullopt;
  std::pair<std::int64_t, std::int64_t> file_times{0, 0};
  if (!created || !updated) file_times = file_modified_ms(job.disk, clock);
  meta.created_at = created.value_or(file_times.first);
  meta.updated_at = updated.value_or(file_times.second);

  scan.text.secret = frontmatter_flag(scan.lines, frontmatter_secure) ||
                     frontmatter_flag(scan.lines, frontmatter_secure_context) ||
                     secret::contains_secret_shape_of_valid(body);
  scan.text.frontmatter_text = filer_field_text(scan.lines);
  scan.text.body = std::string(body);
  if (job.kind == JobKind::ReservedNote) {
    meta.pinned = false;
    meta.origin.reset();
    meta.folder_id = job.disk_folder;
  } else {
    meta.folder_id = display_folder(unrestricted, job.disk_folder, scan.lines);
  }
  return scan;
}

NoteMeta path_record(bool unrestricted, const FileJob& job, base::Clock& clock) {
  NoteMeta meta;
  meta.id = job.rel;
  meta.kind = job.kind == JobKind::Board ? EntryKind::Board : EntryKind::File;
  meta.title = job.kind == JobKind::Board ? file_stem_title(job.name) : job.name;
  meta.folder_id = job.kind == JobKind::Board ? job.disk_folder : display_folder(unrestricted, job.disk_folder, {});
  meta.disk_folder_id = job.disk_folder;
  auto [created, modified] = file_modified_ms(job.disk, clock);
  meta.created_at = created;
  meta.updated_at = modified;
  return meta;
}

// Reads the notes on several threads when there are many: reading and
// deriving titles is most of a cold walk, and the results are combined in
// walk order afterwards, so ids do not depend on the scheduling.
std::vector<NoteScan> scan_notes(bool unrestricted, const std::vector<FileJob>& jobs, base::Clock& clock) {
  std::vector<NoteScan> scans(jobs.size());
  auto work = [&](std::size_t i) {
    if (jobs[i].kind == JobKind::Note || jobs[i].kind == JobKind::ReservedNote) {
      scans[i] = scan_note(unrestricted, jobs[i], clock);
    }
  };
  constexpr std::size_t kParallelFrom = 256;
  constexpr std::size_t kBlock = 64;
  unsigned threads = std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
  if (jobs.size() < kParallelFrom || threads == 1) {
    for (std::size_t i = 0; i < jobs.size(); ++i) work(i);
    return scans;
  }
  std::atomic<std::size_t> next{0};
  auto drain = [&] {
    for (;;) {
      std::size_t start = next.fetch_add(kBlock, std::memory_order_relaxed);
      if (start >= jobs.size()) return;
      std::size_t end = std::min(jobs.size(), start + kBlock);
      for (std::size_t i = start; i < end; ++i) work(i);
    }
  };
  std::vector<std::jthread> pool;
  pool.reserve(threads - 1);
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(drain);
  drain();
  pool.clear();  // joins
  return scans;
}

}  // namespace

bool is_writer_lock_file(const fs::path& path, std::string_view name, bool guarded_sibling_exists) {
  if (!name.ends_with(".lock") || name.size() <= 5) return false;
  if (guarded_sibling_exists) return true;
  // A lock taken for a file about to be created has no sibling yet; it holds
  // a process id and a line feed (or nothing, for an instant).
  constexpr std::uintmax_t kMaxLockBytes = 24;
  std::error_code ec;
  if (fs::file_size(path, ec) > kMaxLockBytes || ec) return false;
  auto bytes = fsutil::read_file_bytes(path);
  if (!bytes) return false;
  std::string_view text = *bytes;
  if (text.ends_with('\n')) text.remove_suffix(1);
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

base::Status walk(bool unrestricted, const fs::path& root, std::string_view folder, const PathIds& previous,
                  WalkOutput& out, base::Clock& clock) {
  Walker walker(unrestricted, root, out.folders);
  if (auto visited = walker.visit(std::string(folder)); !visited) return visited;
  std::vector<FileJob>& jobs = walker.jobs();
  std::vector<NoteScan> scans = scan_notes(unrestricted, jobs, clock);

  for (std::size_t i = 0; i < jobs.size(); ++i) {
    FileJob& job = jobs[i];
    if (job.kind == JobKind::Board || job.kind == JobKind::File) {
      out.notes.push_back(path_record(unrestricted, job, clock));
      continue;
    }
    NoteScan& scan = scans[i];
    if (!scan.readable) continue;
    if (job.kind == JobKind::ReservedNote) {
      scan.meta.id = job.rel;
      out.texts.insert_or_assign(job.rel, std::move(scan.text));
      out.reserved_notes.push_back(std::move(scan.meta));
      continue;
    }
    std::string id;
    if (scan.frontmatter_id && !out.ids.contains(*scan.frontmatter_id)) {
      id = std::move(*scan.frontmatter_id);
    } else if (auto known = previous.find(job.rel); known != previous.end() && !out.ids.contains(known->second)) {
      id = known->second;
    } else {
      do {
        id = base::new_ulid(clock);
      } while (out.ids.contains(id));
    }
    out.ids.emplace(id, job.rel);
    scan.meta.aliases = note_aliases(fs::path(job.rel), scan.meta.title, id, scan.lines);
    scan.meta.id = id;
    out.texts.insert_or_assign(std::move(id), std::move(scan.text));
    out.notes.push_back(std::move(scan.meta));
  }
  return {};
}

}  // namespace corpus
