#pragma once
// Parsing and joining absolute URLs (libcurl's URL parser): the parts that
// code deciding where a request may go looks at. Pure.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace platform {

struct Url {
  // The normalised URL, as it is sent.
  std::string text;
  // Lower case ("http", "https", "ftp", …).
  std::string scheme;
  // Empty when absent.
  std::string user;
  std::string password;
  // ASCII letters lower-cased, international names in their ASCII (punycode)
  // form, IPv4 numbers in any accepted form rewritten to dotted decimal
  // ("2130706433" and "0x7f000001" read "127.0.0.1"), IPv6 in brackets.
  // Empty when the URL has none.
  std::string host;
  // The explicit port, else the scheme's default (80, 443), else 0.
  std::uint16_t port = 0;
};

// An absolute URL of any scheme; fails with the parser's own words
// ("Bad hostname", "No host part in the URL", …). The parts are those of the
// normalised text once reading it again changes nothing, so a host written
// with escapes ("2130706%3433") is the address it reads as when it is sent.
base::Result<Url> parse_url(std::string_view text);

// `reference` read relative to `base` (an absolute reference stands alone);
// fails with the parser's own words.
base::Result<Url> join_url(const Url& base, std::string_view reference);

}  // namespace platform
