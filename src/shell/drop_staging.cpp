/*
 * Manages the folders that hold dropped data: removes old entries from the staging area, makes a
 * private folder for one drop, and names a dropped image after its time.
 */
#include "shell/drop_staging.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <ctime>
#include <system_error>

#include "base/sys_error.h"
#include "platform/path_ops.h"

namespace shell::drag {
namespace fs = std::filesystem;

void sweep_staging_area(const fs::path& area, base::WallTime now) {
  std::error_code error;
  const auto entries = platform::files::folder_entries(area, error);
  // With now at 200000 seconds the cutoff is 113600: an entry modified at 113600 stays, one at
  // 113599 goes.
  const std::time_t cutoff = std::chrono::system_clock::to_time_t(now - kStagingLifetime);
  for (const fs::directory_entry& entry : entries) {
    auto info = platform::files::stat_no_follow(entry.path());
    if (!info) continue;
    if (info->modified_sec >= cutoff) continue;
    std::error_code ignored;
    platform::files::remove_all(entry.path(), ignored);
  }
}

base::Result<fs::path> make_drop_folder(const fs::path& area, std::string_view name) {
  // Creating first and inspecting only on EEXIST leaves no gap between a check and the creation.
  // The stat does not follow links, so a link in the area's place fails as not a folder.
  if (platform::files::Errno error = platform::files::make_folder(area, 0700); error != 0) {
    if (error != EEXIST) return base::fail(base::system_error_text(error));
    auto info = platform::files::stat_no_follow(area);
    if (!info) return base::fail(base::system_error_text(info.error()));
    if (!S_ISDIR(info->mode)) return base::fail(base::system_error_text(ENOTDIR));
    if (info->owner != platform::files::effective_user()) return base::fail(base::system_error_text(EPERM));
  }
  fs::path folder = area / fs::path(std::string(name));
  // Here an existing folder is an error, unlike for the area, so two drops never share one.
  if (platform::files::Errno error = platform::files::make_folder(folder, 0700); error != 0) {
    return base::fail(base::system_error_text(error));
  }
  return folder;
}

std::string dropped_image_name(base::WallTime when) {
  // Rounding down twice keeps the time of day non-negative, even before 1970. For example, 90061
  // seconds is day 1 plus 3661 seconds, named 1970-01-02 01.01.01.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(when);
  const auto day = std::chrono::floor<std::chrono::days>(seconds);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss time(seconds - day);
  return fmt::format("Dropped image {:04}-{:02}-{:02} {:02}.{:02}.{:02}.png", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count());
}

}  // namespace shell::drag
