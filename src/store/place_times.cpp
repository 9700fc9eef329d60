#include "store/place_times.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "store/stamps.h"

namespace corpus {
namespace {

std::int64_t to_ms(const struct statx_timestamp& stamp) {
  return static_cast<std::int64_t>(stamp.tv_sec) * 1000 + stamp.tv_nsec / 1'000'000;
}

}  // namespace

std::pair<std::int64_t, std::int64_t> place_modified_ms(const fsutil::BeneathPath& place, base::Clock& clock) {
  std::int64_t now = now_ms(clock);
  auto fd = fsutil::open_at(place, O_PATH);
  if (!fd) return {now, now};
  struct statx info {};
  if (::statx(fd->get(), "", AT_EMPTY_PATH, STATX_MTIME | STATX_BTIME, &info) != 0 || !(info.stx_mask & STATX_MTIME)) {
    return {now, now};
  }
  std::int64_t modified = info.stx_mtime.tv_sec < 0 ? now : to_ms(info.stx_mtime);
  std::int64_t created = modified;
  if (info.stx_mask & STATX_BTIME) created = info.stx_btime.tv_sec < 0 ? now : to_ms(info.stx_btime);
  return {created, modified};
}

}  // namespace corpus
