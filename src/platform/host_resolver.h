#pragma once
// Turning a host name and port into the addresses to connect to: the system
// resolver behind a seam, so that code which decides where a connection may
// go can be tested with names of its own.
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/ip_address.h"

namespace platform {

class HostResolver {
 public:
  virtual ~HostResolver() = default;
  // The addresses in the resolver's order (duplicates dropped), or the
  // resolver's own sentence ("failed to lookup address information: …").
  // An empty list is a success; callers decide what it means.
  virtual base::Result<std::vector<IpAddress>> resolve(std::string_view host, std::uint16_t port) = 0;
};

// getaddrinfo(3), TCP addresses of both families. Thread-safe.
HostResolver& system_host_resolver();

}  // namespace platform
