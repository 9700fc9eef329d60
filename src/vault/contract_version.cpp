/*
 * Turns a version text into a pair of numbers and tests it against the supported range. The limits
 * pass through the same parser as the vault's text, so both sides compare as numbers.
 */
#include "vault/contract_version.h"

#include <limits>

#include "base/unicode.h"

namespace vault {
namespace {

std::optional<std::uint32_t> parse_u32(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after every digit, so value is at most 4294967295 before the next step and the
    // 64-bit product cannot wrap; "4294967296" is refused.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<ContractVersion> parse_contract_version(std::string_view text) {
  std::string_view trimmed = base::trim(text);
  std::size_t dot = trimmed.find('.');
  auto major = parse_u32(trimmed.substr(0, dot));
  if (!major) return std::nullopt;
  if (dot == std::string_view::npos) return ContractVersion{*major, 0};
  std::string_view rest = trimmed.substr(dot + 1);
  // "3.8.1" leaves "8" here, while "3." leaves an empty piece and fails.
  auto minor = parse_u32(rest.substr(0, rest.find('.')));
  if (!minor) return std::nullopt;
  return ContractVersion{*major, *minor};
}

bool contract_supported(std::optional<std::string_view> contract) {
  if (!contract) return false;
  auto version = parse_contract_version(*contract);
  if (!version) return false;
  static const ContractVersion lowest = *parse_contract_version(MIN_CONTRACT);
  static const ContractVersion highest = *parse_contract_version(CONTRACT_VERSION);
  // Pairs compare numerically: "3.10" is (3, 10), above (3, 8), and so unsupported.
  return lowest <= *version && *version <= highest;
}

}  // namespace vault
