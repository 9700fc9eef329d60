#include "shell/app_protocols.h"

namespace shell {

std::string app_url(std::string_view relative) {
  std::string url(kAppUriPrefix);
  url += relative;
  return url;
}

std::optional<std::string_view> asset_reader_origin(std::string_view request_origin) {
  for (std::string_view allowed : {kAppOrigin, kDevServerOrigin})
    if (request_origin == allowed) return allowed;
  return std::nullopt;
}

}  // namespace shell
