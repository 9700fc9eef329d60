#pragma once
// Where the web features may connect: the public internet only. Every host
// name is resolved once per request and the connection is pinned to exactly
// the addresses that passed (platform/http_exchange.h), and each address is
// checked again right before its socket opens, so a name that resolves to a
// private address — also on a second, rebinding lookup — is refused at
// connection time, for every request and every redirect hop.
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/host_resolver.h"
#include "platform/http_exchange.h"
#include "platform/ip_address.h"

namespace web {

struct Reach {
  platform::HostResolver* resolver = nullptr;
  // True for an address no connection may go to.
  std::function<bool(const platform::IpAddress&)> is_blocked;
};

// The system resolver and is_private_address(). The program never builds
// another Reach; tests do, to let their loopback servers through.
Reach public_internet();

// The addresses of a network location ("host:port", an IPv6 host in
// brackets) for a connection: the host is the text before the last ":"
// with surrounding brackets stripped. Fails with
//   "blocked host: {host}"                          a local host name,
//   the resolver's own sentence                     a failed lookup,
//   "{host} resolves to a blocked address ({addr})" any address blocked
//                                                   (a mix is refused whole),
//   "no addresses for {host}"                       an empty answer.
// Otherwise every address, in the resolver's order.
base::Result<std::vector<platform::IpAddress>> resolve_public_only(std::string_view network_location,
                                                                   const Reach& reach = public_internet());

// Sets `request`'s resolve, may_connect and refused_text so that it keeps to
// `reach`.
void fence_request(platform::HttpExchangeRequest& request, const Reach& reach);

}  // namespace web
