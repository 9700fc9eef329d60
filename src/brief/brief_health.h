#pragma once
// The scheduler's log and state in the Orlet home, read back for the
// snapshot: the tail of `logs/velkin-scheduler.log` as user-facing notices
// (fixed English sentences; the log itself stays private in the vault) and
// `scheduler-state.json` as one health record per routine. Readers never
// fail: what cannot be read yields nothing.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/json_fwd.h"
#include "base/result.h"
#include "brief/brief_config.h"

namespace brief {

inline constexpr std::string_view kSchedulerLogRel = ".velkin/orlet/logs/velkin-scheduler.log";
inline constexpr std::string_view kSchedulerStateRel = ".velkin/orlet/scheduler-state.json";
inline constexpr std::size_t kMaxNotices = 48;
inline constexpr std::uint64_t kLogTailBytes = 524'288;

// "YYYY-MM-DD" of the current UTC date.
std::string now_date(base::Clock& clock = base::real_clock());
// RFC 3339 in UTC with the fraction only when it is not zero; now_date()
// when the year cannot be written.
std::string now_stamp(base::Clock& clock = base::real_clock());

// Appends "{stamp} [{event}] {message}\n" to the vault's scheduler log,
// creating it and its folders. Errors: "create {}: {}", "open {}: {}",
// "write {}: {}". Event and message are the application's own fixed words.
base::Status append_scheduler_event(const std::filesystem::path& root, std::string_view event,
                                    std::string_view message, base::Clock& clock = base::real_clock());

struct OrletNotification {
  std::string id;
  std::string at;
  std::optional<std::string> routine;
  std::string kind;
  std::string title;
  std::string detail;
};
base::OrderedJson to_json(const OrletNotification& notice);

struct OrletHealth {
  std::string id;
  std::optional<bool> lastOk;
  std::optional<std::string> lastSlot;
  std::optional<std::string> pendingSlot;
  std::optional<std::string> lastStarted;
  std::optional<std::string> lastFinished;
  std::optional<std::string> lastError;
};
base::OrderedJson to_json(const OrletHealth& health);

}  // namespace brief

namespace brief::health {

// The notices of the log's last 512 KiB, newest first, at most 48; labels
// come from `config`'s routines.
std::vector<brief::OrletNotification> scheduler_notices(const std::filesystem::path& root,
                                                        const brief::OrletConfig& config);
// The same from a log's text (the tail already cut), for the reader above.
std::vector<brief::OrletNotification> notices_from_log(std::string_view text, const brief::OrletConfig& config);

// One record per routine of `config` that has a job in the state file, in
// the routines' order; strings cut to 240 characters.
std::vector<brief::OrletHealth> routine_health(const std::filesystem::path& root, const brief::OrletConfig& config);

}  // namespace brief::health
