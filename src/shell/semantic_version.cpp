/*
 * Parses version text by cutting from the right: build metadata, then the pre-release part, then
 * exactly three dotted numbers. One dot splitter serves the parser, the identifier check and the
 * comparison, and it keeps empty pieces so the parser can reject them. precedence relies on the
 * parser's leading-zero rule, so versions filled in by hand must obey it too.
 */
#include "shell/semantic_version.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace shell {
namespace {

bool semver_all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A numeric part: digits, no leading zero, fits in 64 bits.
std::optional<std::uint64_t> semver_number(std::string_view s) {
  if (!semver_all_digits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Digits alone can still overflow: 18446744073709551616 is one past the 64-bit maximum and is
  // reported through ec.
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Returns at least one piece: "" gives {""} and "1..2" gives {"1", "", "2"}. The pieces are views
// into the text of `s`, which must outlive them.
std::vector<std::string_view> semver_split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto dot = s.find('.');
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

bool semver_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// Empty when every identifier is well-formed, else the reason.
std::string semver_identifiers_problem(std::string_view part, bool pre_release) {
  const char* what = pre_release ? "pre-release" : "build metadata";
  for (std::string_view id : semver_split_dots(part)) {
    if (id.empty()) return fmt::format("empty {} identifier", what);
    if (!std::all_of(id.begin(), id.end(), semver_identifier_char)) return fmt::format("invalid character in {} \"{}\"", what, id);
    if (pre_release && semver_all_digits(id) && id.size() > 1 && id.front() == '0')
      return fmt::format("leading zero in pre-release identifier \"{}\"", id);
  }
  return {};
}

}  // namespace

std::string SemanticVersion::to_string() const {
  std::string text = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre_release.empty()) text += "-" + pre_release;
  if (!build.empty()) text += "+" + build;
  return text;
}

base::Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  auto invalid = [&](std::string_view reason) {
    return base::fail(fmt::format("invalid semantic version \"{}\": {}", text, reason));
  };
  std::string_view rest = text;
  SemanticVersion version;
  // Cut first because build metadata may itself contain "-": in "1.2.3+a-b" a search for "-" would
  // otherwise find a pre-release part that is not there. A second "+" stays in the build part and
  // fails its character check.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    version.build = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
    if (auto problem = semver_identifiers_problem(version.build, false); !problem.empty()) return invalid(problem);
  }
  // The first "-" separates; later ones belong to the identifiers, so "1.0.0-a-b" has the
  // pre-release "a-b".
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    version.pre_release = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
    if (auto problem = semver_identifiers_problem(version.pre_release, true); !problem.empty()) return invalid(problem);
  }
  auto numbers = semver_split_dots(rest);
  if (numbers.size() != 3) return invalid("expected MAJOR.MINOR.PATCH");
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    auto value = semver_number(numbers[i]);
    if (!value) return invalid(fmt::format("\"{}\" is not a version number", numbers[i]));
    *fields[i] = *value;
  }
  return version;
}

std::strong_ordering precedence(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
  // Compares bools, false before true: 1.0.0-rc gives false and 1.0.0 gives true, so the former is
  // less. Two releases come out equal.
  if (a.pre_release.empty() || b.pre_release.empty())
    return a.pre_release.empty() <=> b.pre_release.empty();  // none ranks above some
  auto left = semver_split_dots(a.pre_release);
  auto right = semver_split_dots(b.pre_release);
  for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
    // For "rc.2" against "rc.10" the first pair ties, then the lengths 1 and 2 decide. Nothing is
    // converted, so numerals beyond 64 bits compare correctly too.
    bool ln = semver_all_digits(left[i]);
    bool rn = semver_all_digits(right[i]);
    std::strong_ordering c = std::strong_ordering::equal;
    if (ln && rn) {
      // No leading zeros, so the longer numeral is the larger number.
      c = std::pair(left[i].size(), left[i]) <=> std::pair(right[i].size(), right[i]);
    } else if (ln != rn) {
      c = ln ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      c = left[i] <=> right[i];
    }
    if (c != 0) return c;
  }
  return left.size() <=> right.size();
}

}  // namespace shell
