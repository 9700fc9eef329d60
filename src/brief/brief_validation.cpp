/*
 * Checks a configuration with small predicates for text, times, colours, ids and schedules, which
 * validate_config applies from the general settings down to the single routines. Each routine
 * first passes the rules common to all, then either the built-in or the custom ones. A last pass
 * makes sure that no built-in routine is missing.
 */
#include "brief/brief_validation.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "base/unicode.h"
#include "brief/brief_routines.h"

namespace brief {

namespace {

bool blank(std::string_view text) { return base::trim(text).empty(); }
// The limit applies to the untrimmed text, so surrounding spaces use up length too.
bool text_ok(std::string_view text, std::size_t max) { return !blank(text) && text.size() <= max; }

// Reads exactly two characters: "07" and "+7" both give 7, while "7", "-7" and " 7" give none. The
// range is left to is_clock_time.
std::optional<int> clock_part(std::string_view two) {
  if (two.size() != 2) return std::nullopt;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (two[0] == '+' && digit(two[1])) return two[1] - '0';
  if (digit(two[0]) && digit(two[1])) return (two[0] - '0') * 10 + (two[1] - '0');
  return std::nullopt;
}

bool palette_ok(const OrletPdfPalette& p) {
  for (const std::string* colour : {&p.background, &p.surface, &p.text, &p.muted, &p.accent, &p.rule}) {
    if (!is_hex_colour(*colour)) return false;
  }
  return true;
}

bool is_builtin(std::string_view id) {
  return std::find(kBuiltinIds.begin(), kBuiltinIds.end(), id) != kBuiltinIds.end();
}

// Dashes are allowed inside an id but not at its ends. The two refused endings make "my-lunch"
// invalid, while "lunchtime" and "lunch-2" pass.
bool custom_id_ok(std::string_view id) {
  if (id.empty() || id.size() > 40) return false;
  for (char c : id) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  if (id.front() == '-' || id.back() == '-') return false;
  if (id.size() >= 6 && (id.ends_with("-lunch") || id.ends_with("-night"))) return false;
  return true;
}

// A lead may be up to 1440 minutes, one full day, and an interval runs from one minute to 604,800
// seconds, which is seven days. Both limits are inclusive. A schedule of another kind, such as
// AlwaysOn, has no numbers to check.
bool schedule_ok(const OrletSchedule& schedule) {
  if (const auto* daily = std::get_if<DailyAt>(&schedule)) {
    return is_clock_time(daily->hhmm) && daily->leadMinutes <= 1440;
  }
  if (const auto* every = std::get_if<EverySecs>(&schedule)) return every->secs >= 60 && every->secs <= 604'800;
  return true;
}

// Expects an id that is_builtin has accepted. Ids not named here fall to the last line, where the
// kind must equal the id and the schedule must be an interval.
bool builtin_shape_ok(const OrletRoutine& r) {
  if (r.id == "morning" || r.id == "lunch" || r.id == "night") {
    return r.kind == "brief" && std::holds_alternative<DailyAt>(r.schedule);
  }
  if (r.id == "signal") return r.kind == "signal" && std::holds_alternative<AlwaysOn>(r.schedule);
  return r.kind == r.id && std::holds_alternative<EverySecs>(r.schedule);
}

}  // namespace

bool is_clock_time(std::string_view text) {
  // The first colon must be at index 2 of five characters, so "9:05" fails and "09:05" passes.
  // "24:00" has the right shape but fails the range check below.
  if (text.size() != 5 || text.find(':') != 2) return false;
  auto hour = clock_part(text.substr(0, 2));
  auto minute = clock_part(text.substr(3, 2));
  return hour && minute && *hour <= 23 && *minute <= 59;
}

bool is_hex_colour(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return false;
  return std::all_of(text.begin() + 1, text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

std::optional<std::string> validate_config(const OrletConfig& c) {
  if (c.version != 1) return std::string("unsupported Orlet config version");
  if (!text_ok(c.timezone, 96)) return std::string("Orlet timezone is invalid");
  for (const std::string* time : {&c.deliveryTimes.morning, &c.deliveryTimes.lunch, &c.deliveryTimes.night}) {
    if (!is_clock_time(*time)) return fmt::format("invalid Orlet delivery time: {}", *time);
  }
  // An unset override is skipped, and exactly 1440 minutes is still accepted.
  for (auto lead : {std::optional<std::uint32_t>(c.leadMinutes), c.leadOverrides.morning, c.leadOverrides.lunch,
                    c.leadOverrides.night}) {
    if (lead && *lead > 1440) return std::string("Orlet lead time must be at most 24 hours");
  }
  if (!text_ok(c.briefModel, 128)) return std::string("Orlet brief model is invalid");
  if (c.travel) {
    const OrletTravel& t = *c.travel;
    // The dates are compared as text, which matches calendar order when both are written year
    // first, as in "2031-04-09" before "2031-04-10". Equal dates pass, giving a trip of one day.
    if (t.start.size() != 10 || t.end.size() != 10 || t.start > t.end || !text_ok(t.tz, 96)) {
      return std::string("Orlet travel schedule is invalid");
    }
  }
  const OrletModelPolicy& policy = c.modelPolicy;
  bool policy_ok = text_ok(policy.primary, 128) && policy.fallbacks.size() <= 16 &&
                   std::all_of(policy.fallbacks.begin(), policy.fallbacks.end(),
                               [](const std::string& f) { return text_ok(f, 128); }) &&
                   (!policy.localHelper || text_ok(*policy.localHelper, 128));
  if (!policy_ok) return std::string("Orlet model policy is invalid");
  // The custom palette is checked even when another theme is in use; the resolved one only when
  // present.
  if (!palette_ok(c.pdfTheme.custom) || (c.pdfTheme.resolved && !palette_ok(*c.pdfTheme.resolved))) {
    return std::string(kBadColours);
  }
  if (c.routines.size() > 20) return fmt::format("Orlet config supports at most {} routines", 20);
  // The transparent comparison lets the final loop look up string views without building strings.
  std::set<std::string, std::less<>> seen;
  for (const OrletRoutine& r : c.routines) {
    if (!seen.insert(r.id).second) return fmt::format("duplicate Orlet routine: {}", r.id);
    bool lanes_ok = r.lanes.size() <= 3 && std::all_of(r.lanes.begin(), r.lanes.end(), [](const std::string& l) {
                      return l == "inApp" || l == "signal" || l == "email";
                    });
    if (!text_ok(r.label, 96) || !lanes_ok) return fmt::format("invalid Orlet routine metadata: {}", r.id);
    if (!schedule_ok(r.schedule)) return fmt::format("invalid schedule for Orlet routine: {}", r.id);
    // A missing prompt passes here because built-in routines may go without one; a prompt that is
    // given must not be blank.
    if (r.prompt && !text_ok(*r.prompt, 4000)) {
      return fmt::format("Orlet routine instructions must be 1–4000 characters: {}", r.id);
    }
    if (is_builtin(r.id)) {
      if (!builtin_shape_ok(r)) return fmt::format("Orlet routine has the wrong kind or schedule: {}", r.id);
      // Skips the custom rules, which would otherwise refuse built-in kinds such as "signal".
      continue;
    }
    if (!custom_id_ok(r.id)) {
      return fmt::format("custom Orlet routine ids are 1–40 lowercase letters, digits, and dashes: {}", r.id);
    }
    if (r.kind != "brief" && r.kind != "reminder") {
      return fmt::format("custom Orlet routines are a brief or a reminder: {}", r.id);
    }
    if (!std::holds_alternative<DailyAt>(r.schedule)) {
      return fmt::format("custom Orlet routines run at a time of day: {}", r.id);
    }
    // Only absence is left to test, as a blank prompt was refused above.
    if (!r.prompt) return fmt::format("custom Orlet routine needs instructions: {}", r.id);
  }
  // Duplicates were refused in the loop, so passing this check means that each built-in routine is
  // there exactly once.
  for (std::string_view id : kBuiltinIds) {
    if (!seen.contains(id)) return fmt::format("Orlet config is missing the built-in routine: {}", id);
  }
  return std::nullopt;
}

}  // namespace brief
