/*
 * Filters the fixed application list through the launcher one lookup at a time, with the caller's
 * cursor as the only state between lookups.
 */
#include "platform/open_with.h"

namespace platform {

bool is_open_with_app(std::string_view name) {
  for (std::string_view known : kOpenWithApps) {
    if (known == name) return true;
  }
  return false;
}

std::optional<std::string_view> find_installed_app(std::span<const std::string_view>& cursor, Launcher& launcher) {
  while (!cursor.empty()) {
    std::string_view name = cursor.front();
    // Stepping before the lookup makes the next call resume after a hit instead of returning the
    // same name again.
    cursor = cursor.subspan(1);
    if (launcher.find_application(name)) return name;
  }
  return std::nullopt;
}

std::vector<std::string> installed_open_with_apps(Launcher& launcher) {
  std::vector<std::string> installed;
  std::span<const std::string_view> cursor(kOpenWithApps);
  while (auto name = find_installed_app(cursor, launcher)) installed.emplace_back(*name);
  return installed;
}

}  // namespace platform
