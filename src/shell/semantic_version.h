#pragma once
// Semantic versions (semver.org 2.0.0): MAJOR.MINOR.PATCH, an optional
// pre-release part after "-" and optional build metadata after "+".
//
// The parse is strict: the three numbers are decimal without leading zeros
// (a lone "0" is fine) and fit in 64 bits; pre-release and build parts are
// dot-separated, non-empty identifiers of [0-9A-Za-z-], and a pre-release
// identifier made only of digits has no leading zero. No surrounding space,
// no "v" prefix.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace shell {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // "" when absent, else without the "-"
  std::string build;        // "" when absent, else without the "+"

  // Every field equal, build metadata included.
  bool operator==(const SemanticVersion&) const = default;

  // The canonical text, as parsed.
  std::string to_string() const;
};

// Error: "invalid semantic version \"{}\": {}" with the reason.
base::Result<SemanticVersion> parse_semantic_version(std::string_view text);

// Precedence as semver defines it, for comparing releases: the numbers, then
// a version with a pre-release part before the same version without one, then
// the pre-release identifiers left to right (numeric ones numerically and
// before alphanumeric ones, alphanumeric ones in byte order, a shorter list
// first when all shared ones are equal). Build metadata is ignored.
std::strong_ordering precedence(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace shell
