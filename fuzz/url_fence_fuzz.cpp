// URL parsing and the fence of web fetch: an accepted URL is http(s), has a
// host, carries no credentials, and its host is neither a local name nor a
// private address in any spelling.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/ip_address.h"
#include "platform/url.h"
#include "web/address_rules.h"
#include "web/check_url.h"

namespace {

std::optional<platform::IpAddress> host_address(const std::string& host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return platform::IpAddress::parse(std::string_view(host).substr(1, host.size() - 2));
  }
  return platform::IpAddress::parse(host);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto address = platform::IpAddress::parse(input)) {
    auto printed = platform::IpAddress::parse(address->to_string());
    FUZZ_CHECK(printed && *printed == *address);
    (void)web::is_private_address(*address);
  }
  auto parsed = platform::parse_url(input);
  if (parsed) {
    auto again = platform::parse_url(parsed->text);
    FUZZ_CHECK(again && again->host == parsed->host && again->scheme == parsed->scheme);
    (void)platform::join_url(*parsed, input);
  }
  auto url = web::check_url(input);
  if (!url) {
    FUZZ_CHECK(!url.error().empty());
    return 0;
  }
  FUZZ_CHECK(url->scheme == "http" || url->scheme == "https");
  FUZZ_CHECK(!url->host.empty());
  FUZZ_CHECK(url->user.empty() && url->password.empty());
  FUZZ_CHECK(!web::is_local_hostname(url->host));
  if (auto address = host_address(url->host)) FUZZ_CHECK(!web::is_private_address(*address));
  // What is sent is judged the same way again.
  FUZZ_CHECK(web::check_url(url->text).has_value());
  return 0;
}
