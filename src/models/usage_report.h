#pragma once
// The token-usage report of the usage view (`model_usage`, in the desktop
// application and in velkin-helper alike): how many tokens the user's agent
// programs spent over the last day, week, month or quarter, per time bucket,
// per provider and model, with response and session counts and one status
// row per log source.
//
// Buckets are measured back from the moment of reading, not aligned to the
// clock or the calendar. Claude Code responses are counted once per
// de-duplication key across both sources and every file. A report is reused
// for 60 seconds per range, and one report is computed at a time per
// reporter: a second caller waits, then finds the new report in the cache.
// Lock order: the scanner lock, then either the report cache's lock or the
// parse cache's lock, never both of the latter.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/json_fwd.h"
#include "base/poison_mutex.h"
#include "base/result.h"
#include "models/usage_scanner.h"

namespace models::usage {

inline constexpr std::string_view kBadRange = "model usage range must be one of 24h, 7d, 30d, or 90d";
inline constexpr std::string_view kScannerUnavailable = "model usage scanner is unavailable";
inline constexpr std::string_view kCacheUnavailable = "model usage cache is unavailable";
inline constexpr std::string_view kNoHome = "the local account home could not be resolved";
inline constexpr std::string_view kMissingHistory = "No local session history was found for this provider.";
inline constexpr std::string_view kFileLimitMessage = "The safety file limit was reached; totals are partial.";
inline constexpr std::string_view kUnreadableMessage = "Some changing or unreadable session files were skipped.";
inline constexpr std::string_view kMalformedMessage = "Some incomplete or malformed session records were skipped.";

// Log files this much older than the window's start are not read: a session
// that began before the window may still hold responses inside it.
inline constexpr std::uint64_t kFileCutoffSlackMs = 129'600'000;  // 36 hours
inline constexpr std::chrono::seconds kReportFreshFor{60};

struct UsageRange {
  std::string_view text;  // "24h", "7d", "30d" or "90d"
  std::uint64_t bucket_ms = 0;
  std::uint64_t buckets = 0;
  std::uint64_t span_ms() const { return bucket_ms * buckets; }
};

// The range of that exact text (case included), or none.
std::optional<UsageRange> find_range(std::string_view text);

struct ModelUsageTokens {
  std::uint64_t uncached_input = 0;
  std::uint64_t cached_input = 0;
  std::uint64_t cache_creation = 0;
  std::uint64_t output = 0;
  std::uint64_t reasoning = 0;
  bool operator==(const ModelUsageTokens&) const = default;
};

struct ModelUsageBucket {
  std::uint64_t bucket_start_ms = 0;
  std::string provider;
  std::string model;
  ModelUsageTokens tokens;
  std::uint64_t responses = 0;
  std::uint64_t sessions = 0;
  bool operator==(const ModelUsageBucket&) const = default;
};

struct ModelUsageModel {
  std::string provider;
  std::string model;
  ModelUsageTokens tokens;
  std::uint64_t responses = 0;
  std::uint64_t sessions = 0;
  bool operator==(const ModelUsageModel&) const = default;
};

struct ModelUsageSource {
  std::string provider;
  std::string status;  // "ok", "partial" or "missing"
  std::uint64_t scanned_files = 0;
  std::uint64_t skipped_files = 0;
  std::uint64_t malformed_records = 0;
  std::optional<std::string> message;  // none when "ok"
  bool operator==(const ModelUsageSource&) const = default;
};

struct ModelUsageReport {
  std::string range;
  std::uint64_t read_at_ms = 0;
  std::uint64_t since_ms = 0;
  std::uint64_t until_ms = 0;
  std::uint64_t bucket_ms = 0;
  std::uint64_t total_sessions = 0;
  std::vector<ModelUsageBucket> buckets;
  std::vector<ModelUsageModel> models;
  std::vector<ModelUsageSource> sources;
  bool operator==(const ModelUsageReport&) const = default;
};

// The row of a scanned source: "partial" with the sentence of its first
// problem (file limit, unreadable files, malformed lines), else "ok".
ModelUsageSource source_row(std::string provider, const SourceScanStats& stats);

// The reply's form: keys in the report's own order.
base::OrderedJson to_json(const ModelUsageReport& report);

struct UsageSource {
  std::string provider;  // "claude" or "codex"
  std::filesystem::path root;
};

// The report over `sources` for the window ending at `now_ms`. Never fails:
// a missing source is a "missing" row, problems make a source "partial".
ModelUsageReport scan_sessions(const std::vector<UsageSource>& sources, const UsageRange& range,
                               std::uint64_t now_ms, const ScanPlace& place = {});

// Computes reports one at a time and keeps the last one of each range.
class UsageReporter {
 public:
  struct Seams {
    base::Clock* clock = nullptr;  // the real clock when null
    // HOME; unset or empty refuses the report.
    std::function<std::optional<std::string>()> home;
    ScanPlace place;
  };
  UsageReporter();
  explicit UsageReporter(Seams seams);

  // The range check (before any lock), the cached report when fresh and
  // `refresh` is false, else a new reading of the two sources below HOME,
  // stored for the range.
  base::Result<ModelUsageReport> report(std::string_view range, bool refresh);

 private:
  struct CacheEntry {
    ModelUsageReport report;
    base::SteadyTime computed_at;
  };
  base::Clock& clock();

  Seams seams_;
  base::PoisonLock scanner_lock_;
  base::PoisonMutex<std::map<std::string, CacheEntry, std::less<>>> cache_;
};

// The body of `model_usage`, on the process's reporter.
base::Result<ModelUsageReport> model_usage_blocking(std::string_view range, bool refresh);

}  // namespace models::usage
