#pragma once
// A link a note holds, handed to the desktop to open: only a plain web or
// mail link, and never one carrying private content (secret_remote.h).
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/launcher.h"

namespace store {

inline constexpr std::string_view kOnlyWebLinksRefusal = "only http(s) and mailto links open from here.";
inline constexpr std::string_view kPrivateLinkRefusal =
    "blocked: that link carries private content \u2014 it won't be opened.";

// The link to hand to the desktop: the text without white space at its
// ends, holding no white space or control character, beginning with
// "http://", "https://" or "mailto:" in any letter case and something after
// it (kOnlyWebLinksRefusal otherwise), and not carrying private content
// (kPrivateLinkRefusal). Capitals are kept as written.
base::Result<std::string> admit_web_link(std::string_view url);

// The admitted link opened by the desktop, started without a shell: the
// link is the opener's one argument. The launcher's failure is its own.
base::Status open_web_link(platform::Launcher& launcher, std::string_view url);

}  // namespace store
