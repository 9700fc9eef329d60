/*
 * Converts between instants and RFC 3339 text, with std::chrono doing the calendar arithmetic.
 * Both stamp formatters share one template that splits an instant into a UTC day and a time of
 * day. The parsers read fixed column positions through a bounds-checked digit reader, check the
 * calendar day, then add everything up as Unix milliseconds. Failure in either direction is an
 * empty optional, never an exception for malformed text.
 */
#include "base/rfc3339.h"

#include <fmt/format.h>

namespace base {
namespace {

using namespace std::chrono;

// Reads exactly `count` ASCII digits; signs and blanks are refused, so results are never negative.
// `out` is written only on success.
bool digits(std::string_view text, size_t pos, size_t count, int& out) {
  if (pos + count > text.size()) return false;
  int value = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  out = value;
  return true;
}

std::optional<sys_days> civil_day(int y, int m, int d) {
  year_month_day ymd{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
  // ok() refuses days missing from the month, such as 30 February, which sys_days would otherwise
  // roll over into March.
  if (!ymd.ok()) return std::nullopt;
  return sys_days{ymd};
}

}  // namespace

namespace {

// Formats any precision without converting to nanoseconds first, so stamps
// from milliseconds stay correct far beyond 2262.
template <class Duration>
std::optional<std::string> format_any(sys_time<Duration> time) {
  // floor rounds toward the past, so the time of day is never negative even before 1970: -1 ms
  // falls on 1969-12-31 at 23:59:59.999.
  auto day_point = floor<days>(time);
  year_month_day ymd{day_point};
  int y = static_cast<int>(ymd.year());
  if (y < 0 || y > 9999) return std::nullopt;
  hh_mm_ss<Duration> tod{time - day_point};
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", y, static_cast<unsigned>(ymd.month()),
                                static_cast<unsigned>(ymd.day()), tod.hours().count(), tod.minutes().count(),
                                tod.seconds().count());
  auto nanos = duration_cast<nanoseconds>(tod.subseconds()).count();
  if (nanos != 0) {
    // Zero padding to nine digits keeps the place value: 50 ms is 050000000, which trims to "05".
    std::string frac = fmt::format("{:09}", nanos);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out += '.';
    out += frac;
  }
  out += 'Z';
  return out;
}

}  // namespace

std::optional<std::string> format_rfc3339_utc(NanoTime time) { return format_any(time); }

std::optional<std::string> format_rfc3339_utc_ms(std::int64_t unix_ms) {
  return format_any(sys_time<milliseconds>(milliseconds(unix_ms)));
}

std::optional<std::string> format_utc_date(NanoTime time) {
  year_month_day ymd{floor<days>(time)};
  int y = static_cast<int>(ymd.year());
  if (y < 0 || y > 9999) return std::nullopt;
  return fmt::format("{:04}-{:02}-{:02}", y, static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
}

std::optional<std::int64_t> parse_rfc3339_ms(std::string_view text) {
  int y, mo, d, h, mi, s;
  // The size check must come before text[4]: 20 characters is the shortest valid stamp ("…:SS"
  // plus "Z"), and it makes the fixed indexes up to 16 valid.
  if (!digits(text, 0, 4, y) || text.size() < 20 || text[4] != '-' || !digits(text, 5, 2, mo) || text[7] != '-' ||
      !digits(text, 8, 2, d))
    return std::nullopt;
  char sep = text[10];
  if (sep != 'T' && sep != 't' && sep != ' ') return std::nullopt;
  if (!digits(text, 11, 2, h) || text[13] != ':' || !digits(text, 14, 2, mi) || text[16] != ':' ||
      !digits(text, 17, 2, s))
    return std::nullopt;
  // Leap seconds (":60") are accepted and folded into the next second.
  if (h > 23 || mi > 59 || s > 60) return std::nullopt;
  size_t pos = 19;
  std::int64_t nanos = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    size_t start = pos;
    // The first fraction digit is worth 100,000,000 ns, so ".25" gives 250,000,000. After nine
    // digits the scale reaches 0 and further digits are read but add nothing.
    std::int64_t scale = 100'000'000;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      nanos += (text[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  if (pos >= text.size()) return std::nullopt;
  std::int64_t offset_minutes = 0;
  char z = text[pos];
  if (z == 'Z' || z == 'z') {
    ++pos;
  } else if (z == '+' || z == '-') {
    int oh, om;
    if (!digits(text, pos + 1, 2, oh) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
        !digits(text, pos + 4, 2, om) || oh > 23 || om > 59)
      return std::nullopt;
    // A positive offset means local time is ahead of UTC, so it is subtracted below: 12:00+02:00
    // gives 120 minutes and ends as 10:00 UTC.
    offset_minutes = (oh * 60 + om) * (z == '+' ? 1 : -1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  // Nothing may follow the offset, not even a blank.
  if (pos != text.size()) return std::nullopt;
  auto day_point = civil_day(y, mo, d);
  if (!day_point) return std::nullopt;
  std::int64_t ms = duration_cast<milliseconds>(day_point->time_since_epoch()).count();
  ms += ((static_cast<std::int64_t>(h) * 60 + mi) * 60 + s) * 1000;
  // The fraction counts forward from its whole second, so dropping digits here rounds toward the
  // past for stamps before 1970 too.
  ms += nanos / 1'000'000;
  ms -= offset_minutes * 60'000;
  return ms;
}

std::optional<std::int64_t> parse_date_ms(std::string_view text) {
  int y, mo, d;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !digits(text, 0, 4, y) || !digits(text, 5, 2, mo) ||
      !digits(text, 8, 2, d))
    return std::nullopt;
  auto day_point = civil_day(y, mo, d);
  if (!day_point) return std::nullopt;
  return duration_cast<milliseconds>(day_point->time_since_epoch()).count();
}

}  // namespace base
