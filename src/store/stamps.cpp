/*
 * Turns clock readings, Unix milliseconds and file times into stamps or millisecond counts, and
 * parses stamps back. The clock is passed in and also supplies the substitute when a time is out
 * of range or a file time is unusable. The path and place forms of file_modified_ms only fetch a
 * statx record; the record form holds the rules for both.
 */
#include "store/stamps.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "base/rfc3339.h"
#include "base/unicode.h"
#include "platform/beneath_statx.h"
#include "platform/descriptor_calls.h"

namespace store {
namespace {

using namespace std::chrono;

base::NanoTime nano_now(base::Clock& clock) { return time_point_cast<nanoseconds>(clock.wall_now()); }

std::int64_t to_ms(const struct statx_timestamp& stamp) {
  // The division drops the rest: 1 s and 999,999,999 ns give 1999 ms.
  return static_cast<std::int64_t>(stamp.tv_sec) * 1000 + stamp.tv_nsec / 1'000'000;
}

}  // namespace

std::string now_stamp(base::Clock& clock) { return base::format_rfc3339_utc(nano_now(clock)).value_or(""); }

std::string stamp_from_ms(std::int64_t unix_ms, base::Clock& clock) {
  // 0000-01-01T00:00:00Z to 9999-12-31T23:59:59.999Z; checked here because
  // times far outside would overflow the nanosecond conversion.
  constexpr std::int64_t kFirstMs = -62'167'219'200'000;
  constexpr std::int64_t kLastMs = 253'402'300'799'999;
  if (unix_ms < kFirstMs || unix_ms > kLastMs) return now_stamp(clock);
  // Formatted at millisecond precision: a nanosecond time point cannot hold
  // years past 2262.
  sys_time<milliseconds> time{milliseconds(unix_ms)};
  // floor rounds towards the past, which times before 1970 need: -1 ms falls on 1969-12-31 with
  // 23:59:59.999 left over, where truncation would give 1970-01-01 and a negative time of day.
  auto day_point = floor<days>(time);
  year_month_day ymd{day_point};
  hh_mm_ss<milliseconds> tod{time - day_point};
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                tod.hours().count(), tod.minutes().count(), tod.seconds().count());
  if (auto fraction = tod.subseconds().count(); fraction != 0) {
    // 120 ms becomes "120" and then ".12"; 5 ms becomes "005" and stays ".005". The fraction is
    // not zero, so the trimming stops before the text is empty.
    std::string digits = fmt::format("{:03}", fraction);
    while (digits.back() == '0') digits.pop_back();
    out += '.';
    out += digits;
  }
  out += 'Z';
  return out;
}

std::string date_stamp(base::Clock& clock) { return base::format_utc_date(nano_now(clock)).value_or(""); }

std::int64_t now_ms(base::Clock& clock) {
  return duration_cast<milliseconds>(clock.wall_now().time_since_epoch()).count();
}

std::optional<std::int64_t> parse_stamp_ms(std::string_view text) {
  if (auto ms = base::parse_rfc3339_ms(text)) return ms;
  // Trimming applies to the date form only; the date-time parser above gets the text as it came.
  return base::parse_date_ms(base::trim(text));
}

std::pair<std::int64_t, std::int64_t> file_modified_ms(const struct statx* info, base::Clock& clock) {
  // Read once, so both times are equal when both fall back to now.
  std::int64_t now = now_ms(clock);
  // Without a modification time both answers are now, even if the record holds a birth time.
  if (info == nullptr || !(info->stx_mask & STATX_MTIME)) return {now, now};
  std::int64_t modified = info->stx_mtime.tv_sec < 0 ? now : to_ms(info->stx_mtime);
  std::int64_t created = modified;
  // Judged apart from the modification time, so one can be now while the other is real, and
  // created can be later than modified.
  if (info->stx_mask & STATX_BTIME) created = info->stx_btime.tv_sec < 0 ? now : to_ms(info->stx_btime);
  return {created, modified};
}

std::pair<std::int64_t, std::int64_t> file_modified_ms(const std::filesystem::path& path, base::Clock& clock) {
  struct statx info {};
  // Flags of 0 follow a link at the end, so the times are the target's; a relative path starts at
  // the working directory.
  bool ok = platform::files::statx_name(AT_FDCWD, path.c_str(), 0, STATX_MTIME | STATX_BTIME, &info) == 0;
  return file_modified_ms(ok ? &info : nullptr, clock);
}

std::pair<std::int64_t, std::int64_t> file_modified_ms(const platform::files::BeneathPath& place, base::Clock& clock) {
  auto info = platform::files::statx_at(place, STATX_MTIME | STATX_BTIME);
  return file_modified_ms(info ? &*info : nullptr, clock);
}

}  // namespace store
