#pragma once
// Which destinations the web features refuse as local: host names that name
// this machine or the local network, and addresses that are not on the
// public internet. Pure.
#include <string_view>

#include "platform/ip_address.h"

namespace web {

// ASCII letters lower-cased, true for an empty host, exactly "localhost",
// and names ending in ".local" or ".internal" (the bare ".local" included).
// "localhost.example.com" and "api.localhost" are not local by this rule:
// they are judged by what they resolve to.
bool is_local_hostname(std::string_view host);

// True for 0.0.0.0/8, 10/8, 100.64/10, 127/8, 169.254/16, 172.16/12,
// 192.168/16; for ::, ::1, fc00::/7, fe80::/10; and for an IPv4-mapped IPv6
// address (::ffff:0:0/96) by its embedded IPv4 address. Every other address
// (multicast, broadcast and documentation ranges included) is public here.
bool is_private_address(const platform::IpAddress& address);

}  // namespace web
