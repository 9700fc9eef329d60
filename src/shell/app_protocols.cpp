/*
 * Appends the relative url unescaped; the prefix already ends with a slash.
 */
#include "shell/app_protocols.h"

namespace shell {

std::string app_url(std::string_view relative) {
  std::string url(kAppUriPrefix);
  url += relative;
  return url;
}

}  // namespace shell
