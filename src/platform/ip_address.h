#pragma once
// An IP address of either family as plain bytes, for the code that decides
// which addresses a connection may reach. Pure values: parsing and printing
// only, no lookups.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct IpAddress {
  enum class Family { v4, v6 };
  Family family = Family::v4;
  // The first 4 bytes for IPv4, all 16 for IPv6, in network order.
  std::array<std::uint8_t, 16> bytes{};

  static IpAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
  // A literal in its standard text form ("192.0.2.1", "::1", "::ffff:10.0.0.1");
  // IPv6 without brackets. Nothing for anything else (host names, "127.1").
  static std::optional<IpAddress> parse(std::string_view text);

  bool is_v4() const { return family == Family::v4; }
  // The standard text form ("::ffff:192.168.1.1" for an IPv4-mapped address).
  std::string to_string() const;
  // The embedded IPv4 address of an IPv4-mapped IPv6 address (::ffff:a.b.c.d).
  std::optional<IpAddress> mapped_v4() const;

  friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

}  // namespace platform
