#include "store/stamps.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "base/rfc3339.h"
#include "base/unicode.h"

namespace corpus {
namespace {

using namespace std::chrono;

base::NanoTime nano_now(base::Clock& clock) { return time_point_cast<nanoseconds>(clock.wall_now()); }

std::int64_t to_ms(const struct statx_timestamp& stamp) {
  return static_cast<std::int64_t>(stamp.tv_sec) * 1000 + stamp.tv_nsec / 1'000'000;
}

}  // namespace

std::string now_stamp(base::Clock& clock) { return base::format_rfc3339_utc(nano_now(clock)).value_or(""); }

std::string stamp_from_ms(std::int64_t unix_ms, base::Clock& clock) {
  if (auto stamp = base::format_rfc3339_utc_ms(unix_ms)) return *stamp;
  return now_stamp(clock);
}

std::string date_stamp(base::Clock& clock) { return base::format_utc_date(nano_now(clock)).value_or(""); }

std::int64_t now_ms(base::Clock& clock) {
  return duration_cast<milliseconds>(clock.wall_now().time_since_epoch()).count();
}

std::optional<std::int64_t> parse_stamp_ms(std::string_view text) {
  if (auto ms = base::parse_rfc3339_ms(text)) return ms;
  return base::parse_date_ms(base::trim(text));
}

std::pair<std::int64_t, std::int64_t> file_modified_ms(const std::filesystem::path& path, base::Clock& clock) {
  std::int64_t now = now_ms(clock);
  struct statx info {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_MTIME | STATX_BTIME, &info) != 0 || !(info.stx_mask & STATX_MTIME)) {
    return {now, now};
  }
  std::int64_t modified = info.stx_mtime.tv_sec < 0 ? now : to_ms(info.stx_mtime);
  std::int64_t created = modified;
  if (info.stx_mask & STATX_BTIME) created = info.stx_btime.tv_sec < 0 ? now : to_ms(info.stx_btime);
  return {created, modified};
}

}  // namespace corpus
