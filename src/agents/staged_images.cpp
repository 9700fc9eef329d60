/*
 * Makes the two kinds of scratch folder, one kept under a fixed name and one fresh for each
 * request. stage_images hands its folder to a StagedImages before writing the first file, so an
 * early return cleans up through the destructor, while success moves the ownership to the caller.
 * In that class an empty dir_ means that nothing is owned, and the moves and remove() keep to
 * this.
 */
#include "agents/staged_images.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/sys_error.h"
#include "base/ulid.h"
#include "base/unicode.h"
#include "platform/beneath.h"
#include "platform/child_process.h"
#include "platform/path_ops.h"
#include "platform/user_temp_dir.h"

namespace agents {

namespace {

base::Result<std::filesystem::path> scratch_base(const std::filesystem::path& base) {
  if (!base.empty()) return base;
  return platform::user_temp_dir();
}

}  // namespace

// A moved-from path has no guaranteed value, so dir_ is exchanged for an empty one; otherwise the
// source's destructor could remove the folder that now belongs to this object.
StagedImages::StagedImages(StagedImages&& other) noexcept
    : dir_(std::exchange(other.dir_, {})), files_(std::move(other.files_)) {}

StagedImages& StagedImages::operator=(StagedImages&& other) noexcept {
  // Without this check, assigning an object to itself would delete its own folder.
  if (this != &other) {
    remove();
    dir_ = std::exchange(other.dir_, {});
    files_ = std::move(other.files_);
  }
  return *this;
}

StagedImages::~StagedImages() { remove(); }

void StagedImages::remove() {
  if (dir_.empty()) return;
  std::error_code ignored;
  platform::files::remove_all(dir_, ignored);
  dir_.clear();
}

base::Result<std::string> codex_scratch_dir(const std::filesystem::path& base) {
  auto root = scratch_base(base);
  if (!root) return base::fail(fmt::format("couldn't create the codex scratch dir: {}", root.error()));
  std::filesystem::path dir = *root / "velkin-codex";
  // EEXIST only says that the name is taken, so what stands there is examined next.
  if (platform::files::Errno made = platform::files::make_folder(dir, 0700); made != 0 && made != EEXIST) {
    return base::fail(fmt::format("couldn't create the codex scratch dir: {}", base::system_error_text(made)));
  }
  // Links are not followed, so a symbolic link under this name fails the folder check below, even
  // when it points to a folder.
  auto info = platform::files::stat_no_follow(dir);
  if (!info) {
    return base::fail(fmt::format("couldn't create the codex scratch dir: {}", base::system_error_text(info.error())));
  }
  if (!S_ISDIR(info->mode)) {
    return base::fail(fmt::format("couldn't create the codex scratch dir: {}", base::system_error_text(ENOTDIR)));
  }
  (void)platform::files::change_mode(dir, 0700);
  return base::to_valid_utf8(dir.string());
}

base::Result<StagedImages> stage_images(const std::vector<std::string>& images, const std::filesystem::path& base) {
  auto root = scratch_base(base);
  if (!root) return base::fail(fmt::format("couldn't stage the attached images: {}", root.error()));
  std::filesystem::path dir = *root / ("velkin-img-" + base::ascii_lower(base::new_ulid()));
  // Here EEXIST is a failure too: the folder must be new, as it is later removed with everything
  // in it.
  if (platform::files::Errno made = platform::files::make_folder(dir, 0700); made != 0) {
    return base::fail(fmt::format("couldn't stage the attached images: {}", base::system_error_text(made)));
  }
  // From here the folder is owned: any failure below removes it again.
  StagedImages staged(dir, {});
  for (std::size_t i = 0; i < images.size(); ++i) {
    std::string_view text = images[i];
    // "data:image/png;base64,AAAA" leaves "AAAA"; a text without a comma is used whole.
    if (auto comma = text.find(','); comma != std::string_view::npos) text.remove_prefix(comma + 1);
    auto bytes = base::base64_decode(base::trim(text));
    if (!bytes) return base::fail(std::string(kImageNotBase64));
    std::filesystem::path file = dir / fmt::format("image-{}.png", i + 1);
    // O_EXCL makes the open fail if the name already exists, so nothing is overwritten.
    platform::files::UniqueFd fd = platform::files::open_path(file, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (!fd) return base::fail(fmt::format("couldn't stage an attached image: {}", base::system_error_text(errno)));
    if (auto written = platform::write_all(fd.get(), *bytes); !written) {
      return base::fail(fmt::format("couldn't stage an attached image: {}", base::system_error_text(written.error())));
    }
    staged.files_.push_back(std::move(file));
  }
  // The return moves staged, which empties its dir_, so its destructor leaves the folder in place
  // for the caller.
  return staged;
}

}  // namespace agents
