/*
 * Turns the argument list into an Options value, or into an error sentence that ends with the
 * usage line. Flags are handled first in the loop; the options that take a value share one path
 * that consumes the next argument.
 */
#include "helper/options.h"

#include <fmt/core.h>

#include "base/unicode.h"

namespace helper {

namespace {

std::string with_usage(std::string sentence) {
  sentence += '\n';
  sentence += kUsageLine;
  return sentence;
}

// An unsigned decimal that fits in 16 bits, with one optional leading "+".
std::optional<std::uint16_t> parse_port(std::string_view text) {
  // One sign is dropped before the empty check, so "+" alone is refused and "++1" fails on its
  // second sign.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after each digit, so the value never passes 65535 * 10 + 9 = 655359 and can't
    // overflow 32 bits, however long the text.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::vector<std::string> builtin_origins() {
  return {std::string(kProductWebOrigin), std::string(kProductDevWebOrigin),
          "http://localhost:1437", "http://127.0.0.1:1437"};
}

std::string normalize_origin(std::string_view text) {
  std::string_view trimmed = base::trim(text);
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  return base::ascii_lower(trimmed);
}

base::Result<Options> parse_options(const std::vector<std::string>& args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Returns at once: later arguments go unread, but a problem before the help flag still wins.
    if (arg == "-h" || arg == "--help") {
      options.help = true;
      return options;
    }
    if (arg == "--print-code") {
      options.print_code = true;
      continue;
    }
    if (arg == "--reset-token") {
      options.reset_token = true;
      continue;
    }
    if (arg != "--port" && arg != "--origin" && arg != "--vault") {
      return base::fail(with_usage(fmt::format("unknown option \"{}\"", arg)));
    }
    if (i + 1 >= args.size()) return base::fail(with_usage(fmt::format("{} needs a value", arg)));
    // The next argument is taken whatever it looks like: "--port --help" is a bad port, not a
    // request for help.
    const std::string& value = args[++i];
    if (arg == "--port") {
      auto port = parse_port(value);
      if (!port) return base::fail(with_usage("--port must be a TCP port number"));
      options.port = *port;
    } else if (arg == "--origin") {
      options.allowed_origins.push_back(normalize_origin(value));
    } else {
      options.vault_folder = value;
    }
  }
  return options;
}

}  // namespace helper
