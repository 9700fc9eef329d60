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
           (b[0] == 169 && b[1] == 254) || (b[0] == 172 && (b[1] & 0xF0) == 16) || (b[0] == 192 && b[1] == 168);
  }
  if (auto mapped = address.mapped_v4()) return is_private_address(*mapped);
  bool leading_zero = true;
  for (int i = 0; i < 15; ++i) leading_zero = leading_zero && b[i] == 0;
  if (leading_zero && (b[15] == 0 || b[15] == 1)) return true;  // :: and ::1
  if ((b[0] & 0xFE) == 0xFC) return true;                      // fc00::/7
  return b[0] == 0xFE && (b[1] & 0xC0) == 0x80;                // fe80::/10
}

}  // namespace web
