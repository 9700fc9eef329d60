#include "shell/drop_staging.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <ctime>
#include <system_error>

#include "base/sys_error.h"

namespace native_drag_promise {
namespace fs = std::filesystem;

void sweep_staging_area(const fs::path& area, base::WallTime now) {
  std::error_code error;
  fs::directory_iterator entries(area, error);
  if (error) return;
  const std::time_t cutoff = std::chrono::system_clock::to_time_t(now - kStagingLifetime);
  for (const fs::directory_entry& entry : entries) {
    struct stat info {};
    if (::lstat(entry.path().c_str(), &info) != 0) continue;
    if (info.st_mtime >= cutoff) continue;
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
  }
}

base::Result<fs::path> make_drop_folder(const fs::path& area, std::string_view name) {
  if (::mkdir(area.c_str(), 0700) != 0) {
    int error = errno;
    if (error != EEXIST) return base::fail(base::system_error_text(error));
    struct stat info {};
    if (::lstat(area.c_str(), &info) != 0) return base::fail(base::system_error_text(errno));
    if (!S_ISDIR(info.st_mode)) return base::fail(base::system_error_text(ENOTDIR));
    if (info.st_uid != ::geteuid()) return base::fail(base::system_error_text(EPERM));
  }
  fs::path folder = area / fs::path(std::string(name));
  if (::mkdir(folder.c_str(), 0700) != 0) return base::fail(base::system_error_text(errno));
  return folder;
}

std::string dropped_image_name(base::WallTime when) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  return fmt::format("Dropped image {:04}-{:02}-{:02} {:02}.{:02}.{:02}.png", utc.tm_year + 1900, utc.tm_mon + 1,
                     utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

}  // namespace native_drag_promise
