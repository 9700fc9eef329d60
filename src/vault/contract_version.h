#pragma once
// Contract versions of the portable vault marker: "major.minor", compared
// major first. Vaults whose version lies between MIN_CONTRACT and
// CONTRACT_VERSION (both included) are opened writable; any other version,
// or none, opens the vault read-only.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace vault {

inline constexpr std::string_view MIN_CONTRACT = "3.4";
// Also the version written into new markers.
inline constexpr std::string_view CONTRACT_VERSION = "3.8";

using ContractVersion = std::pair<std::uint32_t, std::uint32_t>;

// Trims Unicode white space, then reads "major[.minor[.anything]]"; each
// number is unsigned 32-bit decimal with an optional leading "+". A missing
// minor reads as 0 ("3" is 3.0); pieces after the second are ignored.
std::optional<ContractVersion> parse_contract_version(std::string_view text);

// Absent or unparsable gives false.
bool contract_supported(std::optional<std::string_view> contract);

}  // namespace vault
