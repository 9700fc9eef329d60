#include "models/usage_scanner.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>

namespace models::usage {

namespace {

void bump(std::uint64_t& counter) { counter = saturating_add(counter, 1); }

bool is_log_name(std::string_view name) {
  std::size_t dot = name.rfind('.');
  // ".jsonl" alone is a hidden file without an extension.
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "jsonl";
}

std::uint64_t modified_ms(const platform::FileFacts& facts) {
  if (facts.modified_sec < 0) return 0;
  return saturating_add(static_cast<std::uint64_t>(facts.modified_sec) * 1000u, facts.modified_nsec / 1'000'000u);
}

// Splits the bytes read into lines and hands each to the parser, carrying a
// partial line from block to block and dropping lines over the cap.
class LineFeeder {
 public:
  LineFeeder(std::string_view provider, FileParseState& state, std::uint64_t& malformed,
             std::vector<UsageRecord>& records)
      : provider_(provider), state_(state), malformed_(malformed), records_(records) {
    pending_.reserve(kReadBlockBytes);
  }

  void feed(std::string_view bytes) {
    while (!bytes.empty()) {
      std::size_t end = bytes.find('\n');
      std::string_view segment = bytes.substr(0, end);
      if (end == std::string_view::npos) {
        take_partial(segment);
        return;
      }
      bytes.remove_prefix(end + 1);
      if (skipping_) {
        skipping_ = false;
        continue;
      }
      if (pending_.size() + segment.size() + 1 > kMaxLineBytes) {
        bump(malformed_);
        pending_.clear();
        continue;
      }
      if (pending_.empty()) {
        deliver(segment);
      } else {
        pending_.append(segment);
        deliver(pending_);
        pending_.clear();
      }
    }
  }

  // The input ended: a last line without its line feed counts as it is.
  void finish() {
    if (!skipping_ && !pending_.empty()) parse_session_line(provider_, pending_, state_, malformed_, records_);
    pending_.clear();
  }

 private:
  void take_partial(std::string_view segment) {
    if (skipping_) return;
    // With its line feed still to come the line would pass the cap.
    if (pending_.size() + segment.size() + 1 > kMaxLineBytes) {
      bump(malformed_);
      pending_.clear();
      pending_.shrink_to_fit();
      skipping_ = true;
      return;
    }
    pending_.append(segment);
  }

  void deliver(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.empty()) return;  // carries no marker
    parse_session_line(provider_, line, state_, malformed_, records_);
  }

  std::string_view provider_;
  FileParseState& state_;
  std::uint64_t& malformed_;
  std::vector<UsageRecord>& records_;
  std::string pending_;
  bool skipping_ = false;
};

// The cached records when the file is unchanged since they were read (its
// malformed count added to `stats`); none in every other case, a poisoned
// lock included, which the full load then counts.
std::optional<RecordList> unchanged_records(std::string_view provider, const UsageFile& file, SourceScanStats& stats,
                                            const ScanPlace& place) {
  auto entries = place.parse_cache().entries().lock();
  if (!entries) return std::nullopt;
  auto it = (*entries)->find(file.path.native());
  if (it == (*entries)->end()) return std::nullopt;
  const ParsedFileEntry& known = it->second;
  if (known.provider != provider || known.size != file.size || known.modified_sec != file.modified_sec ||
      known.modified_nsec != file.modified_nsec) {
    return std::nullopt;
  }
  stats.malformed_records = saturating_add(stats.malformed_records, known.malformed);
  return known.records;
}

}  // namespace

ParseCache& parse_cache() {
  static ParseCache cache;
  return cache;
}

void collect_session_files(const std::filesystem::path& folder, unsigned depth, std::uint64_t cutoff_ms,
                           std::vector<UsageFile>& files, SourceScanStats& stats, const ScanPlace& place) {
  if (depth > kMaxWalkDepth || stats.file_limit_reached) return;
  platform::TreeReader& tree = place.tree();
  auto entries = tree.list(folder);
  if (!entries) {
    bump(stats.unreadable);
    return;
  }
  for (const platform::TreeEntry& entry : *entries) {
    if (files.size() >= kMaxSourceFiles) {
      stats.file_limit_reached = true;
      return;
    }
    if (stats.file_limit_reached) return;
    switch (entry.kind) {
      case platform::EntryKind::unknown:
        bump(stats.skipped_files);
        break;
      case platform::EntryKind::folder:
        collect_session_files(folder / entry.name, depth + 1, cutoff_ms, files, stats, place);
        break;
      case platform::EntryKind::regular: {
        if (!is_log_name(entry.name)) break;
        std::filesystem::path path = folder / entry.name;
        auto facts = tree.facts(path);
        if (!facts) {
          bump(stats.skipped_files);
          break;
        }
        if (modified_ms(*facts) < cutoff_ms) {
          bump(stats.skipped_files);
          break;
        }
        files.push_back(UsageFile{std::move(path), facts->modified_sec, facts->modified_nsec, facts->size});
        break;
      }
      case platform::EntryKind::symlink:
      case platform::EntryKind::other:
        break;
    }
  }
}

std::optional<RecordList> load_session_file(std::string_view provider, const UsageFile& file,
                                            SourceScanStats& stats, const ScanPlace& place) {
  ParseCache& cache = place.parse_cache();
  std::optional<ParsedFileEntry> known;
  {
    auto entries = cache.entries().lock();
    if (!entries) {
      bump(stats.unreadable);
      return std::nullopt;
    }
    auto it = (*entries)->find(file.path.native());
    if (it != (*entries)->end() && it->second.provider == provider) known = it->second;
  }

  std::uint64_t start = 0;
  FileParseState state;
  std::vector<UsageRecord> records;
  std::uint64_t malformed = 0;
  if (known) {
    bool same_time = known->modified_sec == file.modified_sec && known->modified_nsec == file.modified_nsec;
    bool not_later = known->modified_sec < file.modified_sec ||
                     (known->modified_sec == file.modified_sec && known->modified_nsec <= file.modified_nsec);
    if (known->size == file.size && same_time) {
      stats.malformed_records = saturating_add(stats.malformed_records, known->malformed);
      return known->records;
    }
    // Only a file whose last read ended a line can go on where it stopped:
    // the partial line was parsed as if it were whole.
    if (known->clean_end && not_later && known->size < file.size) {
      start = known->size;
      state = known->state;
      records = *known->records;
      malformed = known->malformed;
    }
  }

  platform::TreeReader& tree = place.tree();
  int fd = tree.open_at(file.path, start);
  if (fd < 0) {
    bump(stats.unreadable);
    return std::nullopt;
  }
  std::uint64_t this_read = 0;
  std::uint64_t left = file.size - start;
  bool clean_end = true;
  {
    LineFeeder lines(provider, state, this_read, records);
    std::array<char, kReadBlockBytes> block;
    while (left > 0) {
      ssize_t got = tree.read(fd, block.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size())));
      if (got < 0) {
        tree.close(fd);
        bump(stats.unreadable);
        return std::nullopt;
      }
      if (got == 0) break;
      left -= static_cast<std::uint64_t>(got);
      clean_end = block[static_cast<std::size_t>(got) - 1] == '\n';
      lines.feed(std::string_view(block.data(), static_cast<std::size_t>(got)));
    }
    lines.finish();
  }
  tree.close(fd);
  malformed = saturating_add(malformed, this_read);
  stats.malformed_records = saturating_add(stats.malformed_records, malformed);

  RecordList shared = std::make_shared<const std::vector<UsageRecord>>(std::move(records));
  {
    auto entries = cache.entries().lock();
    if (!entries) {
      bump(stats.unreadable);
      return std::nullopt;
    }
    (**entries)[file.path.native()] = ParsedFileEntry{std::move(state), file.modified_sec, file.modified_nsec,
                                                      std::string(provider), shared, file.size, malformed, clean_end};
  }
  return shared;
}

SourceScan scan_source(std::string_view provider, const std::filesystem::path& root, std::uint64_t cutoff_ms,
                       const ScanPlace& place) {
  SourceScan scan;
  std::vector<UsageFile> files;
  collect_session_files(root, 0, cutoff_ms, files, scan.stats, place);

  // Unchanged files come from the cache at once; the others are read on a
  // few threads (parsing, not the disk, is the cost of a first scan), each
  // with its own counters. The records keep the walk's order.
  std::vector<std::optional<RecordList>> loaded(files.size());
  std::vector<std::size_t> to_read;
  for (std::size_t i = 0; i < files.size(); ++i) {
    loaded[i] = unchanged_records(provider, files[i], scan.stats, place);
    if (!loaded[i]) to_read.push_back(i);
  }
  std::size_t workers = std::min<std::size_t>({kMaxLoadThreads, std::max(1u, std::thread::hardware_concurrency()),
                                               (to_read.size() + kFilesPerThread - 1) / kFilesPerThread});
  std::vector<SourceScanStats> counts(std::max<std::size_t>(workers, 1));
  std::atomic<std::size_t> next{0};
  auto work = [&](SourceScanStats& stats) {
    for (std::size_t n = next++; n < to_read.size(); n = next++) {
      loaded[to_read[n]] = load_session_file(provider, files[to_read[n]], stats, place);
    }
  };
  if (workers <= 1) {
    work(counts[0]);
  } else {
    std::vector<std::jthread> threads;
    for (std::size_t w = 1; w < workers; ++w) threads.emplace_back([&, w] { work(counts[w]); });
    work(counts[0]);
  }
  for (const SourceScanStats& part : counts) {
    scan.stats.malformed_records = saturating_add(scan.stats.malformed_records, part.malformed_records);
    scan.stats.unreadable = saturating_add(scan.stats.unreadable, part.unreadable);
  }
  scan.records.reserve(files.size());
  for (auto& records : loaded) {
    if (!records) continue;
    scan.records.push_back(std::move(*records));
    bump(scan.stats.scanned_files);
  }
  return scan;
}

}  // namespace models::usage
