/*
 * Decides which addresses a connection may use and attaches that decision to a request.
 * fence_request installs callbacks: one resolves through resolve_public_only, another tests a
 * single address with the same `is_blocked` rule. A Reach needs both its fields set, because the
 * resolver is dereferenced and calling an empty std::function throws.
 */
#include "web/reach.h"

#include <fmt/format.h>

#include <string>

#include "web/address_rules.h"

namespace web {

Reach public_internet() {
  return Reach{.resolver = &platform::system_host_resolver(), .is_blocked = &is_private_address};
}

base::Result<std::vector<platform::IpAddress>> resolve_public_only(std::string_view network_location,
                                                                   const Reach& reach) {
  std::string_view host = network_location;
  std::uint16_t port = 0;
  if (auto colon = network_location.rfind(':'); colon != std::string_view::npos) {
    host = network_location.substr(0, colon);
    unsigned number = 0;
    for (char c : network_location.substr(colon + 1)) {
      // The test before each step keeps `number` at 655359 or less, so it cannot overflow. "70000"
      // ends above 65535 and gives port 0.
      if (c < '0' || c > '9' || number > 65535) break;
      number = number * 10 + static_cast<unsigned>(c - '0');
    }
    port = number <= 65535 ? static_cast<std::uint16_t>(number) : 0;
  }
  while (host.starts_with('[')) host.remove_prefix(1);
  while (host.ends_with(']')) host.remove_suffix(1);
  // Tested before the lookup, so a local name does not reach the resolver.
  if (is_local_hostname(host)) return base::fail(fmt::format("blocked host: {}", host));
  auto addresses = reach.resolver->resolve(host, port);
  if (!addresses) return base::fail(std::move(addresses.error()));
  for (const platform::IpAddress& address : *addresses) {
    if (reach.is_blocked(address)) {
      return base::fail(fmt::format("{} resolves to a blocked address ({})", host, address.to_string()));
    }
  }
  if (addresses->empty()) return base::fail(fmt::format("no addresses for {}", host));
  return addresses;
}

void fence_request(platform::HttpExchangeRequest& request, const Reach& reach) {
  // The lambda holds its own copy of `reach`, so the request may outlive the caller's object,
  // though not the resolver it points to.
  request.resolve = [reach](std::string_view host, std::uint16_t port) {
    std::string location = host.find(':') != std::string_view::npos ? fmt::format("[{}]:{}", host, port)
                                                                     : fmt::format("{}:{}", host, port);
    return resolve_public_only(location, reach);
  };
  request.may_connect = [blocked = reach.is_blocked](const platform::IpAddress& address) { return !blocked(address); };
  request.refused_text = [](const platform::IpAddress& address) {
    return fmt::format("connection to a blocked address refused ({})", address.to_string());
  };
}

}  // namespace web
