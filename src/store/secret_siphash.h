#pragma once
// SipHash-1-3 (one compression round, three finalisation rounds): the keyed
// hash behind secure-note fingerprints, with the all-zero key they use.
#include <cstdint>
#include <string_view>

namespace secret {

std::uint64_t siphash13(std::string_view bytes, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

}  // namespace secret
