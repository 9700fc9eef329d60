/*
 * Appends stamped event lines to the scheduler log, and turns that log and the JSON state file
 * back into records for display. The line layout ties the two directions together: the event that
 * append_scheduler_event puts in brackets is the tag that notices_from_log cuts out and compares
 * with routine ids. scheduler_notices reads the tail, walks it from the end and lets the tagged or
 * untagged matcher pick a fixed sentence, while routine_health looks up the configured routines in
 * the state. Nothing is cached, so each call opens its files anew.
 */
#include "brief/brief_health.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/json.h"
#include "base/rfc3339.h"
#include "base/sys_error.h"
#include "base/unicode.h"
#include "brief/brief_files.h"
#include "brief/brief_text.h"
#include "platform/child_process.h"
#include "platform/descriptor_calls.h"

namespace brief {

namespace {
base::NanoTime nano_now(base::Clock& clock) {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(clock.wall_now());
}
}  // namespace

std::string now_date(base::Clock& clock) { return base::format_utc_date(nano_now(clock)).value_or("0000-01-01"); }

std::string now_stamp(base::Clock& clock) {
  auto stamp = base::format_rfc3339_utc(nano_now(clock));
  return stamp ? *stamp : now_date(clock);
}

base::Status append_scheduler_event(const std::filesystem::path& root, std::string_view event,
                                    std::string_view message, base::Clock& clock) {
  // The joined path serves only the error sentences; the file itself is reached through the
  // vault's open handle.
  const std::filesystem::path log_path = root / kSchedulerLogRel;
  auto vault = platform::files::RootDir::open(root);
  if (!vault) return base::fail(fmt::format("open {}: {}", log_path.string(), vault.error()));
  auto log = place(*vault, kSchedulerLogRel);
  if (!log) return base::fail(fmt::format("open {}: {}", log_path.string(), "invalid path"));
  if (auto made = platform::files::create_folders(log->parent()); !made) {
    return base::fail(
        fmt::format("create {}: {}", log_path.parent_path().string(), base::system_error_text(made.error())));
  }
  // O_APPEND puts each write at the current end of the file, so lines added by another process are
  // not overwritten. The mode applies only on creation and is narrowed by the umask.
  auto fd = platform::files::open_at(*log, O_WRONLY | O_APPEND | O_CREAT, 0666);
  if (!fd) return base::fail(fmt::format("open {}: {}", log_path.string(), base::system_error_text(fd.error())));
  const std::string line = fmt::format("{} [{}] {}\n", now_stamp(clock), event, message);
  if (auto wrote = platform::write_all(fd->get(), line); !wrote) {
    return base::fail(fmt::format("write {}: {}", log_path.string(), base::system_error_text(wrote.error())));
  }
  return {};
}

base::OrderedJson to_json(const OrletNotification& n) {
  base::OrderedJson out = base::OrderedJson::object();
  out["id"] = n.id;
  out["at"] = n.at;
  out["routine"] = base::value_or_null(n.routine);
  out["kind"] = n.kind;
  out["title"] = n.title;
  out["detail"] = n.detail;
  return out;
}

// An absent value leaves its key out here, whereas a notification without a routine still carries
// "routine" as null.
base::OrderedJson to_json(const OrletHealth& h) {
  base::OrderedJson out = base::OrderedJson::object();
  out["id"] = h.id;
  if (h.lastOk) out["lastOk"] = *h.lastOk;
  if (h.lastSlot) out["lastSlot"] = *h.lastSlot;
  if (h.pendingSlot) out["pendingSlot"] = *h.pendingSlot;
  if (h.lastStarted) out["lastStarted"] = *h.lastStarted;
  if (h.lastFinished) out["lastFinished"] = *h.lastFinished;
  if (h.lastError) out["lastError"] = *h.lastError;
  return out;
}

}  // namespace brief

namespace brief::health {

using brief::OrletNotification;

namespace {

// A configured label wins unless it is blank after trimming. Otherwise the tag itself is made
// readable: "daily-brief" becomes "Daily brief". Only an ASCII first letter is raised.
std::string label_for(std::string_view tag, const brief::OrletConfig& config) {
  for (const brief::OrletRoutine& r : config.routines) {
    if (r.id == tag) {
      std::string_view label = base::trim(r.label);
      if (!label.empty()) return std::string(label);
      break;
    }
  }
  std::string pretty(tag);
  for (char& c : pretty) {
    if (c == '-') c = ' ';
  }
  if (!pretty.empty() && pretty[0] >= 'a' && pretty[0] <= 'z') pretty[0] = static_cast<char>(pretty[0] - 'a' + 'A');
  return pretty;
}

// Leaves id and at empty for notices_from_log to fill in. The message only selects the sentence
// and is not copied into the notice, which keeps the log's details out of the snapshot. The tests
// run in order and the first match wins.
std::optional<OrletNotification> tagged_notice(std::string_view tag, std::string_view message,
                                               const brief::OrletConfig& config) {
  const std::string label = label_for(tag, config);
  auto make = [&](std::string title, std::string_view detail, std::string_view kind) {
    return OrletNotification{{}, {}, std::string(tag), std::string(kind), std::move(title), std::string(detail)};
  };
  if (message.size() > 5 && message.starts_with("start:")) {
    return make(label + " started", "Orlet started this routine for the current vault.", "running");
  }
  if (message.size() >= 8 && message.starts_with("complete")) {
    return make(label + " completed", "The routine completed and its vault state is current.", "success");
  }
  // "run error" counts anywhere in the message, but only after the start and complete prefixes
  // were ruled out. It also comes before the signal cases, so an "exited" message that contains it
  // is reported as a failure.
  if ((message.size() > 5 && message.starts_with("failed")) || message.find("run error") != std::string_view::npos) {
    return make(label + " needs attention",
                "The routine failed. Its detailed local log remains private in this vault.", "warning");
  }
  if (message.size() >= 8 && message.starts_with("skipped:")) {
    return make(label + " was already running", "Orlet skipped a duplicate run to keep delivery idempotent.", "info");
  }
  // "starting managed daemon" gets this far because the first test wants the colon of "start:".
  if (tag == "signal" && message.size() > 22 && message.starts_with("starting managed daemon")) {
    return make("Signal assistant started", "The vault-owned Orlet assistant is available.", "success");
  }
  if (tag == "signal" && message.size() >= 6 && message.starts_with("exited")) {
    return make("Signal assistant restarted", "Orlet scheduled a bounded restart after the assistant exited.",
                "warning");
  }
  return std::nullopt;
}

std::optional<OrletNotification> untagged_notice(std::string_view body) {
  if (body.size() < 6) return std::nullopt;
  if (body.starts_with("Velkin scheduler online")) {
    return OrletNotification{{}, {}, std::nullopt, "success", "Orlet is online",
                             "Velkin is managing routines for this vault."};
  }
  if (body.starts_with("fatal:") || body.starts_with("tick error:") || body.starts_with("config unavailable:")) {
    return OrletNotification{{},
                             {},
                             std::nullopt,
                             "warning",
                             "Orlet needs attention",
                             "The scheduler reported a local problem. Open Orlet Settings to review it."};
  }
  return std::nullopt;
}

// No value means the log could not be read; an empty string means it was read but holds no
// complete line to use. The size is taken once, so lines appended during the read wait for the
// next call.
std::optional<std::string> read_log_tail(const std::filesystem::path& root) {
  auto vault = brief::open_vault(root);
  if (!vault) return std::nullopt;
  auto log = brief::place(*vault, brief::kSchedulerLogRel);
  if (!log) return std::nullopt;
  auto fd = platform::files::open_regular(*log);
  if (!fd) return std::nullopt;
  struct stat info {};
  if (platform::files::stat_fd(fd->get(), &info) != 0) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  const bool cut = size > brief::kLogTailBytes;
  // With a log of 600,000 bytes, reading starts at offset 75,712 and covers the last 524,288
  // bytes.
  if (cut && platform::files::seek_fd(fd->get(), static_cast<off_t>(size - brief::kLogTailBytes), SEEK_SET) < 0)
    return std::nullopt;
  std::string bytes;
  bytes.resize(cut ? brief::kLogTailBytes : size);
  std::size_t got = 0;
  // A read may return fewer bytes than asked for, so it repeats until the buffer is full. An
  // interrupted read is retried, and an early end of file, as when the log shrank after the stat,
  // keeps what was read.
  while (got < bytes.size()) {
    ssize_t n = platform::files::read_into(fd->get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  // The cut usually lands inside a line, so everything up to the first newline is dropped, lest a
  // fragment be parsed as an entry. A tail without a newline is one partial line and yields
  // nothing.
  if (cut) {
    std::size_t newline = bytes.find('\n');
    if (newline == std::string::npos) return std::string();
    bytes.erase(0, newline + 1);
  }
  return base::to_valid_utf8(bytes);
}

// The limit counts code points, not bytes, so a character is not split: 300 two-byte letters come
// back as 240 letters in 480 bytes. A missing or non-string value gives none, and to_json then
// omits the key.
std::optional<std::string> bounded_string(const base::Json& job, const char* key) {
  auto it = job.find(key);
  if (it == job.end() || !it->is_string()) return std::nullopt;
  const std::string& text = it->get_ref<const std::string&>();
  std::size_t pos = 0;
  for (int count = 0; count < 240 && pos < text.size(); ++count) base::next_code_point(text, pos);
  return text.substr(0, pos);
}

}  // namespace

std::vector<OrletNotification> notices_from_log(std::string_view text, const brief::OrletConfig& config) {
  std::vector<OrletNotification> out;
  auto all = brief::text::lines(text);
  std::size_t number = 0;
  // The number grows for skipped lines too, since continue still runs the loop's increment, while
  // only accepted notices count towards the limit.
  for (auto it = all.rbegin(); it != all.rend() && out.size() < brief::kMaxNotices; ++it, ++number) {
    std::string_view line = base::trim(*it);
    std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) continue;
    std::string_view stamp = line.substr(0, blank);
    std::string_view body = line.substr(blank + 1);
    // A UTC stamp in whole seconds, from the year to the closing Z, is exactly 20 characters. The
    // bare date that now_stamp falls back to has 10 and no T, so such a line gives no notice.
    if (stamp.size() < 20 || stamp.find('T') == std::string_view::npos || body.empty()) continue;
    std::optional<OrletNotification> notice;
    if (body.starts_with("[")) {
      // For "[daily] start: x" close is 6, so the tag is the 5 characters "daily" and the message
      // begins at index 8.
      std::size_t close = body.find("] ");
      if (close == std::string_view::npos) continue;
      notice = tagged_notice(body.substr(1, close - 1), body.substr(close + 2), config);
    } else {
      notice = untagged_notice(body);
    }
    if (!notice) continue;
    notice->at = std::string(stamp);
    // The number keeps two entries with the same stamp apart. It is the distance from the end of
    // the log, so the id of an entry changes once later lines are appended.
    notice->id = fmt::format("{}:{}", stamp, number);
    out.push_back(std::move(*notice));
  }
  return out;
}

std::vector<OrletNotification> scheduler_notices(const std::filesystem::path& root, const brief::OrletConfig& config) {
  auto text = read_log_tail(root);
  if (!text) return {};
  return notices_from_log(*text, config);
}

// The configuration drives the loop, so jobs of routines no longer configured are ignored. A
// missing, unreadable or wrongly shaped state file gives an empty list.
std::vector<brief::OrletHealth> routine_health(const std::filesystem::path& root, const brief::OrletConfig& config) {
  auto vault = brief::open_vault(root);
  if (!vault) return {};
  auto at = brief::place(*vault, brief::kSchedulerStateRel);
  if (!at) return {};
  auto state = brief::read_json_file(*at);
  if (!state || !state->is_object()) return {};
  auto jobs = state->find("jobs");
  if (jobs == state->end() || !jobs->is_object()) return {};
  std::vector<brief::OrletHealth> out;
  for (const brief::OrletRoutine& r : config.routines) {
    auto job = jobs->find(r.id);
    if (job == jobs->end()) continue;
    brief::OrletHealth h;
    h.id = r.id;
    // A job that is not an object still yields a record, with only its id set.
    if (job->is_object()) {
      if (auto ok = job->find("lastOk"); ok != job->end() && ok->is_boolean()) h.lastOk = ok->get<bool>();
      h.lastSlot = bounded_string(*job, "lastSlot");
      h.pendingSlot = bounded_string(*job, "pendingSlot");
      h.lastStarted = bounded_string(*job, "lastStarted");
      h.lastFinished = bounded_string(*job, "lastFinished");
      h.lastError = bounded_string(*job, "lastError");
    }
    out.push_back(std::move(h));
  }
  return out;
}

}  // namespace brief::health
