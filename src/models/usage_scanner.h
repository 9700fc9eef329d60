#pragma once
// Finds the session-log files of one source (Claude Code's
// "~/.claude/projects", Codex's "~/.codex/sessions"), turns each into its
// usage records (usage_record.h) and counts what it scanned, skipped, found
// malformed or could not read. No failure stops a scan: every problem is a
// counter, and the report turns the counters into the source's status.
//
// The parse cache keeps each file's records by path for the life of the
// process: an unchanged file (same size and modification time) is not opened
// again, and an append-only log that grew is read from where the last read
// ended, with the parser state restored. The cache lock is held only to look
// an entry up and to store one, never while a file is read.
//
// The walk is bounded (12 folders deep, 20,000 files per source), reads in
// 8 KiB blocks, caps a line at 8 MiB and never reads past the size the walk
// measured, so bytes appended meanwhile wait for the next scan.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/poison_mutex.h"
#include "models/usage_record.h"
#include "platform/tree_reader.h"

namespace models::usage {

inline constexpr unsigned kMaxWalkDepth = 12;
inline constexpr std::size_t kMaxSourceFiles = 20000;
inline constexpr std::size_t kReadBlockBytes = 8192;
inline constexpr std::size_t kMaxLineBytes = 8 * 1024 * 1024;  // with its line feed
// Files of one source are loaded on up to this many threads, one per this
// many files.
inline constexpr std::size_t kMaxLoadThreads = 4;
inline constexpr std::size_t kFilesPerThread = 64;

struct UsageFile {
  std::filesystem::path path;
  std::int64_t modified_sec = 0;
  std::uint32_t modified_nsec = 0;
  std::uint64_t size = 0;  // at walk time; reads never go past it
};

// The counters of one source in one scan; each saturates at its maximum.
struct SourceScanStats {
  std::uint64_t scanned_files = 0;
  // Entries whose type or metadata cannot be read, and logs older than the
  // cut-off.
  std::uint64_t skipped_files = 0;
  // Marked lines that are not JSON, and lines over the cap.
  std::uint64_t malformed_records = 0;
  // Folders that cannot be listed, files that cannot be opened or read,
  // files lost to a poisoned cache lock.
  std::uint64_t unreadable = 0;
  bool file_limit_reached = false;
};

// A file's records, shared between the cache and a running report and never
// changed once stored.
using RecordList = std::shared_ptr<const std::vector<UsageRecord>>;

struct ParsedFileEntry {
  FileParseState state;  // after the last line read
  std::int64_t modified_sec = 0;
  std::uint32_t modified_nsec = 0;
  std::string provider;
  RecordList records;
  std::uint64_t size = 0;       // bytes the reads covered
  std::uint64_t malformed = 0;  // of the whole file, earlier reads included
  bool clean_end = true;        // the last byte read ended a line, or nothing was read
};

// File path → what its last read left. Entries are replaced, never removed.
class ParseCache {
 public:
  ParseCache() : entries_("usage parse cache poisoned") {}
  base::PoisonMutex<std::unordered_map<std::string, ParsedFileEntry>>& entries() { return entries_; }

 private:
  base::PoisonMutex<std::unordered_map<std::string, ParsedFileEntry>> entries_;
};

// The process's cache, created on first use.
ParseCache& parse_cache();

// Where a scan reads from; the process's cache and the real file system
// unless a test or a benchmark gives its own.
struct ScanPlace {
  ParseCache* cache = nullptr;
  platform::TreeReader* reader = nullptr;
  ParseCache& parse_cache() const { return cache ? *cache : models::usage::parse_cache(); }
  platform::TreeReader& tree() const { return reader ? *reader : platform::real_tree_reader(); }
};

// Appends the log files ("*.jsonl", regular, modified at or after
// `cutoff_ms`) below `folder` (at `depth`; 0 for the root) to `files`.
void collect_session_files(const std::filesystem::path& folder, unsigned depth, std::uint64_t cutoff_ms,
                           std::vector<UsageFile>& files, SourceScanStats& stats, const ScanPlace& place = {});

// The file's records from the cache, a resumed read or a read from the start;
// none when it was counted as unreadable. Adds the file's malformed count to
// `stats`; the caller counts it as scanned.
std::optional<RecordList> load_session_file(std::string_view provider, const UsageFile& file,
                                            SourceScanStats& stats, const ScanPlace& place = {});

struct SourceScan {
  std::vector<RecordList> records;  // per loaded file, in walk order
  SourceScanStats stats;
};

// The walk from `root` and every file found loaded (on up to
// kMaxLoadThreads threads for many files), records in walk order.
SourceScan scan_source(std::string_view provider, const std::filesystem::path& root, std::uint64_t cutoff_ms,
                       const ScanPlace& place = {});

}  // namespace models::usage
