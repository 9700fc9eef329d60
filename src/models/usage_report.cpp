/*
 * Builds the token usage report for a time range from the session logs under the home folder and
 * turns it into JSON. A request first looks for a recent report of the same range; otherwise each
 * source folder is scanned, its records are summed per time bucket and per model, and the sorted
 * rows are copied into the report. While summing, rows and sets hold views into the scanned
 * records, so the scans must outlive the aggregation's last step. One lock covers a whole request,
 * and the cache has a second one, taken inside it.
 */
#include "models/usage_report.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "base/json.h"
#include "platform/app_dirs.h"
#include "platform/path_ops.h"

namespace models::usage {

namespace {

constexpr std::uint64_t kHourMs = 3'600'000;
constexpr std::uint64_t kDayMs = 86'400'000;
// The numbers multiply out to the range's name: 24 times 3,600,000 ms is 24 hours, 7 times
// 86,400,000 ms is seven days.
constexpr UsageRange kRanges[] = {
    {"24h", kHourMs, 24},
    {"7d", kDayMs, 7},
    {"30d", kDayMs, 30},
    {"90d", kDayMs, 90},
};

// Texts below are views into the record lists, which the report's build
// keeps alive until the rows are written out.
struct Row {
  ModelUsageTokens tokens;
  std::uint64_t responses = 0;
  // Session ids seen in this row, so a session with many responses counts once; the provider is
  // already part of the row's key.
  std::unordered_set<std::string_view> sessions;

  void add(const UsageRecord& record) {
    tokens.uncached_input = saturating_add(tokens.uncached_input, record.uncached_input_tokens);
    tokens.cached_input = saturating_add(tokens.cached_input, record.cached_input_tokens);
    tokens.cache_creation = saturating_add(tokens.cache_creation, record.cache_creation_tokens);
    tokens.output = saturating_add(tokens.output, record.output_tokens);
    // Reasoning tokens are a part of the output, not an extra: with output 500 and reasoning 200
    // the model produced 500 tokens, not 700.
    tokens.reasoning = saturating_add(tokens.reasoning, record.reasoning_tokens);
    responses = saturating_add(responses, 1);
    if (!record.session.empty()) sessions.insert(record.session);
  }
};

struct RowKey {
  // Bucket rows and model rows live in separate maps, so a real bucket that starts at 0 can't mix
  // with a model row.
  std::uint64_t bucket_start = 0;  // 0 for a model row
  std::string_view provider;
  std::string_view model;
  bool operator==(const RowKey&) const = default;
  // Output order: bucket start, then provider and model as bytes (a prefix
  // first), which is how std::string_view compares.
  auto operator<=>(const RowKey& other) const {
    return std::tie(bucket_start, provider, model) <=> std::tie(other.bucket_start, other.provider, other.model);
  }
};

// Hashes the text behind the views, not their addresses, so equal names from different records
// land in the same row. It must cover no field that operator== ignores.
struct RowKeyHash {
  std::size_t operator()(const RowKey& key) const {
    std::size_t h = std::hash<std::string_view>{}(key.model);
    h ^= std::hash<std::string_view>{}(key.provider) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h ^= std::hash<std::uint64_t>{}(key.bucket_start) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h;
  }
};

// The standard library has no hash for a pair; the key is provider first, session second.
struct SessionHash {
  std::size_t operator()(const std::pair<std::string_view, std::string_view>& key) const {
    return std::hash<std::string_view>{}(key.second) * 31 + std::hash<std::string_view>{}(key.first);
  }
};

// One report being built: the rows and the sets shared by both sources.
class Aggregation {
 public:
  // The bucket width must not be 0, since add() divides by it.
  Aggregation(std::uint64_t since_ms, std::uint64_t until_ms, std::uint64_t bucket_ms)
      : since_(since_ms), until_(until_ms), bucket_(bucket_ms) {}

  void add(const UsageRecord& record) {
    // The window includes its start and excludes its end. This test comes before the duplicate
    // check, so a copy outside the window doesn't use up the key of one inside it; it also keeps
    // the subtraction below from wrapping.
    if (record.timestamp_ms < since_ || record.timestamp_ms >= until_) return;
    // The first copy in scan order counts, whichever file it is in.
    if (record.dedup_key && !seen_keys_.insert(*record.dedup_key).second) return;
    // Buckets are counted from the start of the window, not from full hours or midnight. With
    // since 1,000, a bucket of 3,600,000 and a stamp of 7,300,000, the division gives 2 and the
    // bucket starts at 7,201,000.
    std::uint64_t start = since_ + (record.timestamp_ms - since_) / bucket_ * bucket_;
    buckets_[RowKey{start, record.provider, record.model}].add(record);
    models_[RowKey{0, record.provider, record.model}].add(record);
    // Keyed by provider and id together, so the same id from two providers counts as two sessions.
    if (!record.session.empty()) sessions_.emplace(record.provider, record.session);
  }

  // Copies the views into strings of the report's own, so the report may outlive the records.
  // Buckets without records get no row, and session counts of rows don't add up to the total: one
  // session active in two buckets counts in both.
  void finish(ModelUsageReport& report) const {
    report.total_sessions = sessions_.size();
    for (const auto& [key, row] : sorted(buckets_)) {
      report.buckets.push_back({key.bucket_start, std::string(key.provider), std::string(key.model), row->tokens,
                                row->responses, row->sessions.size()});
    }
    for (const auto& [key, row] : sorted(models_)) {
      report.models.push_back(
          {std::string(key.provider), std::string(key.model), row->tokens, row->responses, row->sessions.size()});
    }
  }

 private:
  using Rows = std::unordered_map<RowKey, Row, RowKeyHash>;
  // The hash maps have no useful order, so keys are sorted here next to pointers to the rows,
  // which spares copying their session sets. The pointers hold only while the map is unchanged.
  static std::vector<std::pair<RowKey, const Row*>> sorted(const Rows& rows) {
    std::vector<std::pair<RowKey, const Row*>> out;
    out.reserve(rows.size());
    for (const auto& [key, row] : rows) out.emplace_back(key, &row);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
  }

  std::uint64_t since_;
  std::uint64_t until_;
  std::uint64_t bucket_;
  std::unordered_set<std::string_view> seen_keys_;
  std::unordered_set<std::pair<std::string_view, std::string_view>, SessionHash> sessions_;
  Rows buckets_;
  Rows models_;
};

}  // namespace

ModelUsageSource source_row(std::string provider, const SourceScanStats& stats) {
  ModelUsageSource row{std::move(provider), "ok", stats.scanned_files, stats.skipped_files,
                       stats.malformed_records, std::nullopt};
  // One message is kept, the first that applies: with one unreadable file and three malformed
  // lines it is the unreadable one, while the malformed count still says 3.
  if (stats.file_limit_reached) {
    row.message = std::string(kFileLimitMessage);
  } else if (stats.unreadable > 0) {
    row.message = std::string(kUnreadableMessage);
  } else if (stats.malformed_records > 0) {
    row.message = std::string(kMalformedMessage);
  }
  // Old, skipped files alone are no problem.
  if (row.message) row.status = "partial";
  return row;
}

namespace {

base::OrderedJson tokens_json(const ModelUsageTokens& tokens) {
  base::OrderedJson out;
  out["uncachedInputTokens"] = tokens.uncached_input;
  out["cachedInputTokens"] = tokens.cached_input;
  out["cacheCreationTokens"] = tokens.cache_creation;
  out["outputTokens"] = tokens.output;
  out["reasoningTokens"] = tokens.reasoning;
  return out;
}

std::uint64_t wall_ms(base::Clock& clock) {
  auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall_now().time_since_epoch());
  // A clock set before 1970 reads as 0; a plain cast would turn the negative count into a huge
  // time.
  return since_epoch.count() < 0 ? 0 : static_cast<std::uint64_t>(since_epoch.count());
}

std::optional<std::string> process_home() {
  return platform::home_as_set();
}

}  // namespace

// The text must match exactly; "7D" or an empty text finds nothing.
std::optional<UsageRange> find_range(std::string_view text) {
  for (const UsageRange& range : kRanges) {
    if (range.text == text) return range;
  }
  return std::nullopt;
}

base::OrderedJson to_json(const ModelUsageReport& report) {
  base::OrderedJson out;
  out["range"] = report.range;
  out["readAtMs"] = report.read_at_ms;
  out["sinceMs"] = report.since_ms;
  out["untilMs"] = report.until_ms;
  out["bucketMs"] = report.bucket_ms;
  out["totalSessions"] = report.total_sessions;
  base::OrderedJson buckets = base::OrderedJson::array();
  for (const ModelUsageBucket& bucket : report.buckets) {
    base::OrderedJson row;
    row["bucketStartMs"] = bucket.bucket_start_ms;
    row["provider"] = bucket.provider;
    row["model"] = bucket.model;
    row["tokens"] = tokens_json(bucket.tokens);
    row["responses"] = bucket.responses;
    row["sessions"] = bucket.sessions;
    buckets.push_back(std::move(row));
  }
  out["buckets"] = std::move(buckets);
  base::OrderedJson models = base::OrderedJson::array();
  for (const ModelUsageModel& model : report.models) {
    base::OrderedJson row;
    row["provider"] = model.provider;
    row["model"] = model.model;
    row["tokens"] = tokens_json(model.tokens);
    row["responses"] = model.responses;
    row["sessions"] = model.sessions;
    models.push_back(std::move(row));
  }
  out["models"] = std::move(models);
  base::OrderedJson sources = base::OrderedJson::array();
  for (const ModelUsageSource& source : report.sources) {
    base::OrderedJson row;
    row["provider"] = source.provider;
    row["status"] = source.status;
    row["scannedFiles"] = source.scanned_files;
    row["skippedFiles"] = source.skipped_files;
    row["malformedRecords"] = source.malformed_records;
    // The key is written for every source, with or without a message.
    row["message"] = base::value_or_null(source.message);
    sources.push_back(std::move(row));
  }
  out["sources"] = std::move(sources);
  return out;
}

ModelUsageReport scan_sessions(const std::vector<UsageSource>& sources, const UsageRange& range,
                               std::uint64_t now_ms, const ScanPlace& place) {
  ModelUsageReport report;
  report.range = std::string(range.text);
  // The window ends at the moment of reading, so records stamped later are left out.
  report.read_at_ms = report.until_ms = now_ms;
  report.bucket_ms = range.bucket_ms;
  // Held at 0 instead of wrapping when the clock reads less than the span.
  report.since_ms = now_ms > range.span_ms() ? now_ms - range.span_ms() : 0;
  // The cutoff for files lies earlier than the window by the slack, also held at 0; the
  // aggregation still tests each record against the window itself.
  std::uint64_t cutoff = report.since_ms > kFileCutoffSlackMs ? report.since_ms - kFileCutoffSlackMs : 0;

  Aggregation aggregation(report.since_ms, report.until_ms, range.bucket_ms);
  // The record lists stay alive until the rows are written out.
  std::vector<SourceScan> scans;
  // With room for every source up front, adding a scan never moves the earlier ones that rows
  // already point into.
  scans.reserve(sources.size());
  for (const UsageSource& source : sources) {
    std::error_code ec;
    // A link to a folder counts as the folder.
    if (!platform::files::is_directory(source.root, ec)) {
      // A missing folder gets its own row and the other sources are still read, so the report as a
      // whole succeeds.
      report.sources.push_back({source.provider, "missing", 0, 0, 0, std::string(kMissingHistory)});
      continue;
    }
    SourceScan& scan = scans.emplace_back(scan_source(source.provider, source.root, cutoff, place));
    for (const RecordList& file : scan.records) {
      for (const UsageRecord& record : *file) aggregation.add(record);
    }
    report.sources.push_back(source_row(source.provider, scan.stats));
  }
  aggregation.finish(report);
  return report;
}

UsageReporter::UsageReporter() : UsageReporter(Seams{}) {}

UsageReporter::UsageReporter(Seams seams)
    : seams_(std::move(seams)), scanner_lock_(std::string(kScannerUnavailable)),
      cache_(std::string(kCacheUnavailable)) {
  // Only an unset home reader is replaced; one passed in by the caller stays.
  if (!seams_.home) seams_.home = process_home;
}

base::Clock& UsageReporter::clock() { return seams_.clock ? *seams_.clock : base::real_clock(); }

base::Result<ModelUsageReport> UsageReporter::report(std::string_view range_text, bool refresh) {
  auto range = find_range(range_text);
  if (!range) return base::fail(std::string(kBadRange));
  // Held until the return, so scans run one at a time. A caller who waited here looks in the cache
  // afterwards and can take the report just made, unless it asked for a refresh.
  auto scanning = scanner_lock_.lock();
  if (!scanning) return base::fail(scanning.error());

  if (!refresh) {
    // This guard ends with the block, before the scan, and the cache is locked again to store the
    // result.
    auto cache = cache_.lock();
    if (!cache) return base::fail(cache.error());
    if (auto it = (*cache)->find(range->text); it != (*cache)->end()) {
      // Part seconds are dropped before the comparison, so an age of 4.9 seconds counts as 4.
      auto age = std::chrono::floor<std::chrono::seconds>(clock().steady_now() - it->second.computed_at);
      if (age < kReportFreshFor) return it->second.report;
    }
  }

  // Looked up only after the cache, so a fresh report is returned even when no home is set.
  auto home = seams_.home();
  if (!home || home->empty()) return base::fail(std::string(kNoHome));
  std::filesystem::path root(*home);
  std::vector<UsageSource> sources = {{"claude", root / ".claude" / "projects"},
                                      {"codex", root / ".codex" / "sessions"}};
  ModelUsageReport report = scan_sessions(sources, *range, wall_ms(clock()), seams_.place);

  // A refresh stores its result too, replacing the range's entry. The age is counted from the end
  // of the scan, so a slow scan doesn't shorten the time its report stays fresh.
  auto cache = cache_.lock();
  if (!cache) return base::fail(cache.error());
  (**cache)[std::string(range->text)] = CacheEntry{report, clock().steady_now()};
  return report;
}

base::Result<ModelUsageReport> model_usage_blocking(std::string_view range, bool refresh) {
  // Created on the first call and shared by all later ones, which is what lets the cache and the
  // scan lock work across callers.
  static UsageReporter reporter;
  return reporter.report(range, refresh);
}

}  // namespace models::usage
