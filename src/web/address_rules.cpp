#include "web/address_rules.h"

#include "base/unicode.h"

namespace web {

bool is_local_hostname(std::string_view host) {
  std::string lower = base::ascii_lower(host);
  std::string_view h = lower;
  return h.empty() || h == "localhost" || h.ends_with(".local") || h.ends_with(".internal");
}

bool is_private_address(const platform::IpAddress& address) {
  const auto& b = address.bytes;
  if (address.is_v4()) {
    return b[0] == 0 || b[0] == 10 || (b[0] == 100 && (b[1] & 0xC0) == 64) || b[0] == 127 ||
           (b[0] == 169 && b[1] == 254) || (b[0] == 172 && (b[1] & 0xF0) == 16) || (b[0] == 192 && b[1] == 168) ||
           // IETF protocol assignments, benchmarking, and the reserved
           // 240.0.0.0/4 with the broadcast address at its end: none is a
           // public web server, and some reach the local network.
           (b[0] == 192 && b[1] == 0 && b[2] == 0) || (b[0] == 198 && (b[1] & 0xFE) == 18) || (b[0] & 0xF0) == 240;
  }
  if (auto mapped = address.mapped_v4()) return is_private_address(*mapped);
  auto embedded = [&](int at) { return platform::IpAddress::v4(b[at], b[at + 1], b[at + 2], b[at + 3]); };
  // NAT64 (64:ff9b::/96 and the local-use 64:ff9b:1::/48) and 6to4
  // (2002::/16) carry an IPv4 address that a gateway reaches for us: judge
  // that address.
  if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xFF && b[3] == 0x9B) {
    bool well_known = true;
    for (int i = 4; i < 12; ++i) well_known = well_known && b[i] == 0;
    if (well_known) return is_private_address(embedded(12));
    if (b[4] == 0x00 && b[5] == 0x01) return true;  // local-use prefix: a network of its own
  }
  if (b[0] == 0x20 && b[1] == 0x02) return is_private_address(embedded(2));
  bool leading_zero = true;
  for (int i = 0; i < 15; ++i) leading_zero = leading_zero && b[i] == 0;
  if (leading_zero && (b[15] == 0 || b[15] == 1)) return true;  // :: and ::1
  if ((b[0] & 0xFE) == 0xFC) return true;                      // fc00::/7
  return b[0] == 0xFE && ((b[1] & 0xC0) == 0x80 || (b[1] & 0xC0) == 0xC0);  // fe80::/10, fec0::/10 (site-local)
}

}  // namespace web
