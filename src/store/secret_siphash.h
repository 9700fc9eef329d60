#pragma once
// SipHash-1-3 (one compression round, three finalisation rounds): the keyed
// hash behind secure-note fingerprints, with the all-zero key they use.
#include <cstdint>
#include <string_view>

namespace store::secret {

std::uint64_t siphash13(std::string_view bytes, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

// SipHash-1-3 with the zero key over `bytes` followed by one 0xFF byte (the
// way a text is hashed so that no text is a prefix of another), without
// copying the bytes.
std::uint64_t siphash13_text(std::string_view bytes);

}  // namespace store::secret
