#pragma once
// The helper's command line: which mode to run in, the port, and the web
// origins that may talk to it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace helper {

inline constexpr std::uint16_t kDefaultPort = 43111;

inline constexpr std::string_view kUsageLine =
    "velkin-helper [--port N] [--origin URL]... [--print-code] [--reset-token] [--vault DIR]";

// The web front end's own origins, always paired, already normalised. They
// are build settings (VELKIN_WEB_ORIGIN, VELKIN_DEV_WEB_ORIGIN in CMake).
inline constexpr std::string_view kProductWebOrigin = VELKIN_WEB_ORIGIN;
inline constexpr std::string_view kProductDevWebOrigin = VELKIN_DEV_WEB_ORIGIN;

std::vector<std::string> builtin_origins();

struct Options {
  std::uint16_t port = kDefaultPort;
  std::vector<std::string> allowed_origins = builtin_origins();
  bool print_code = false;
  bool reset_token = false;
  std::optional<std::string> vault_folder;
  // "-h"/"--help" was seen: print the usage line and stop.
  bool help = false;
};

// Parses left to right; the first problem ends parsing with its sentence.
base::Result<Options> parse_options(const std::vector<std::string>& args);

// Trims Unicode white space, drops every trailing "/", lower-cases A-Z.
std::string normalize_origin(std::string_view text);

}  // namespace helper
