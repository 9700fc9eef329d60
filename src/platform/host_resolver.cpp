/*
 * Asks getaddrinfo for the TCP addresses of a host and turns its linked list into a vector of
 * IpAddress, keeping the order and dropping repeats. Entries of families other than IPv4 and IPv6
 * are passed over, so the list can end up empty without an error.
 */
#include "platform/host_resolver.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace platform {
namespace {

class SystemHostResolver final : public HostResolver {
 public:
  base::Result<std::vector<IpAddress>> resolve(std::string_view host, std::uint16_t port) override {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo may return an address once per type, such as stream and
    // datagram.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // A string_view need not end in a null byte, which getaddrinfo requires.
    std::string name(host);
    std::string service = std::to_string(port);
    int rc = ::getaddrinfo(name.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) return base::fail(std::string("failed to lookup address information: ") + ::gai_strerror(rc));
    // Frees the whole list on leaving; the loop only borrows its entries.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, &::freeaddrinfo);
    std::vector<IpAddress> out;
    for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
      IpAddress address;
      if (entry->ai_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        std::memcpy(address.bytes.data(), &in->sin_addr, 4);
      } else if (entry->ai_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr);
        address.family = IpAddress::Family::v6;
        std::memcpy(address.bytes.data(), &in6->sin6_addr, 16);
      } else {
        continue;
      }
      if (std::find(out.begin(), out.end(), address) == out.end()) out.push_back(address);
    }
    return out;
  }
};

}  // namespace

HostResolver& system_host_resolver() {
  static SystemHostResolver resolver;
  return resolver;
}

}  // namespace platform
