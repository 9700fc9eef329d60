#pragma once
// The document applications the front end offers to open a file with, and
// which of them this machine has (Launcher::find_application).
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/launcher.h"

namespace platform {

// The applications offered, in the order offered.
inline constexpr std::string_view kOpenWithApps[] = {"Numbers",     "Microsoft Excel", "Microsoft Word", "Pages",
                                                     "LibreOffice", "TextEdit",        "Preview",        "Safari"};

// Whether `name` is one of the applications offered.
bool is_open_with_app(std::string_view name);

// The next name from `cursor` on (advancing it past the name) that names an
// installed application, or none when the list is used up.
std::optional<std::string_view> find_installed_app(std::span<const std::string_view>& cursor, Launcher& launcher);

// Every installed application of the open-with list, in list order.
std::vector<std::string> installed_open_with_apps(Launcher& launcher);

}  // namespace platform
