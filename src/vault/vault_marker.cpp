#include "base/sys_error.h"
#include "vault/vault_marker.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <iostream>
#include <string_view>

#include "base/random.h"
#include "vault/contract_io.h"

namespace inspect_vault {
namespace fs = std::filesystem;
using tavrin::Links;
using tavrin::os_error_text;

namespace {

constexpr std::array<std::string_view, 3> kMisplacedFolders = {"assets", "attachements", "_assets"};
// Carried back with a misplaced marker, in this order.
constexpr std::array<std::string_view, 4> kCompanionFiles = {"tavrin.json", "users.json", "tavrin.local.json",
                                                             "identities.local.json"};
constexpr std::string_view kTempPrefix = ".tavrin-json-";

bool is_real_directory(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_regular_no_follow(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool text_is_marker(std::string_view text) {
  auto fields = tavrin::parse_marker_text(text);
  return fields && fields->id && tavrin::is_valid_marker_id(*fields->id);
}

int fsync_retrying(int fd) {
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// Replaces `target` through a hidden temporary sibling (mode 0600), flushed
// to disk before the rename and followed by a flush of the folder, so a crash
// leaves either the old file or the new one. The rename replaces a link at
// `target` itself and never writes through it.
// TODO(store): switch to fsutil::write_atomic once the store's file
// primitives land; the sentences here are the same.
base::Status write_atomic_local(const fs::path& target, std::string_view bytes) {
  fs::path parent = target.parent_path();
  if (parent.empty() || target.filename().empty()) return base::fail(fmt::format("no parent dir for {}", target.string()));
  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 65536 && fd < 0; ++attempt) {
    temp = parent / (std::string(kTempPrefix) + base::random_alnum(6));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) {
      return base::fail(fmt::format("temp file in {}: {}", parent.string(), os_error_text(errno)));
    }
  }
  if (fd < 0) return base::fail(fmt::format("temp file in {}: {}", parent.string(), os_error_text(EEXIST)));

  auto abandon = [&](std::string sentence) {
    ::close(fd);
    ::unlink(temp.c_str());
    return base::fail(std::move(sentence));
  };
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(fmt::format("write {}: {}", target.string(), os_error_text(errno)));
    }
    written += static_cast<std::size_t>(n);
  }
  if (fsync_retrying(fd) != 0) return abandon(fmt::format("sync {}: {}", target.string(), os_error_text(errno)));
  ::close(fd);
  fd = -1;
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return base::fail(fmt::format("rename into {}: {}", target.string(), os_error_text(err)));
  }
  int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync_retrying(dir);
    ::close(dir);
  }
  return {};
}

// Moves `from` to `to` only while nothing is at `to`. A dangling link there
// counts as nothing and is replaced (the rename replaces the link itself and
// never writes through it). Otherwise the kernel checks the destination at
// the moment of the rename; a file system without that check gets a fresh
// look just before a plain rename. Answers false when `to` turned out to be
// taken.
base::Result<bool> rename_if_absent(const fs::path& from, const fs::path& to) {
  if (tavrin::metadata_readable(to, Links::Follow)) return false;
  if (!tavrin::metadata_readable(to, Links::NoFollow)) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS) return base::fail(os_error_text(errno));
    if (tavrin::metadata_readable(to, Links::NoFollow)) return false;
  }
  if (::rename(from.c_str(), to.c_str()) != 0) return base::fail(os_error_text(errno));
  return true;
}

base::Status restore_from_misplaced(const fs::path& folder, const fs::path& misplaced) {
  for (std::string_view name : kCompanionFiles) {
    fs::path from = misplaced / name;
    fs::path to = folder / name;
    if (!is_regular_no_follow(from)) continue;
    auto moved = rename_if_absent(from, to);
    if (!moved) return base::fail(fmt::format("restore {}: {}", name, moved.error()));
  }
  ::rmdir(misplaced.c_str());  // stays when other files are still in it
  return {};
}

base::Status restore_from_backup(const fs::path& folder) {
  auto text = tavrin::read_regular_file(folder / ".velkin" / "tavrin.json", Links::NoFollow);
  if (!text) return base::fail(fmt::format("read marker backup: {}", text.error()));
  return write_atomic_local(folder / "tavrin.json", *text);
}

base::Status refresh_backup(const fs::path& folder) {
  auto marker = tavrin::read_regular_file(folder / "tavrin.json", Links::NoFollow);
  if (!marker) return base::fail(fmt::format("read {}: {}", "tavrin.json", marker.error()));
  const fs::path velkin = folder / ".velkin";
  const fs::path backup = velkin / "tavrin.json";
  auto current = tavrin::read_regular_file(backup, Links::NoFollow);
  if (current && *current == *marker) return {};
  std::error_code ec;
  fs::create_directories(velkin, ec);
  if (ec) return base::fail(fmt::format("create .velkin: {}", base::system_error_text(ec)));
  // A .velkin that is a link would carry the backup write out of the vault.
  if (!is_real_directory(velkin)) return base::fail("create .velkin: .velkin is a symbolic link, not a folder");
  return write_atomic_local(backup, *marker);
}

}  // namespace

bool is_tavrin_vault(const fs::path& folder) {
  auto text = tavrin::read_regular_file(folder / "tavrin.json", Links::Follow);
  return text && text_is_marker(*text);
}

bool is_tavrin_marker_file(const fs::path& file) {
  if (!is_regular_no_follow(file)) return false;
  auto text = tavrin::read_regular_file(file, Links::NoFollow);
  return text && text_is_marker(*text);
}

std::optional<fs::path> find_misplaced_marker(const fs::path& folder) {
  for (std::string_view name : kMisplacedFolders) {
    fs::path candidate = folder / name;
    if (is_real_directory(candidate) && is_tavrin_marker_file(candidate / "tavrin.json")) return candidate;
  }
  return std::nullopt;
}

bool has_tavrin_marker(const fs::path& folder) {
  if (tavrin::metadata_readable(folder / "tavrin.json", Links::Follow)) return false;
  if (find_misplaced_marker(folder)) return true;
  const fs::path velkin = folder / ".velkin";
  return is_real_directory(velkin) && is_tavrin_marker_file(velkin / "tavrin.json");
}

base::Status try_heal_tavrin_marker(const fs::path& folder) {
  std::optional<fs::path> misplaced;
  bool from_backup = false;
  if (has_tavrin_marker(folder)) {
    misplaced = find_misplaced_marker(folder);
    from_backup = !misplaced;
  }
  const fs::path marker = folder / "tavrin.json";
  if (!misplaced && !from_backup && !is_tavrin_marker_file(marker)) return {};

  // A dangling link named .obsidian is left alone: creating the folder over
  // it would fail and block every later repair of this vault.
  const fs::path obsidian = folder / ".obsidian";
  if (!tavrin::metadata_readable(obsidian, Links::NoFollow) && ::mkdir(obsidian.c_str(), 0777) != 0) {
    return base::fail(fmt::format("create {}: {}", ".obsidian", os_error_text(errno)));
  }

  if (misplaced) {
    if (auto done = restore_from_misplaced(folder, *misplaced); !done) return done;
  } else if (from_backup) {
    if (auto done = restore_from_backup(folder); !done) return done;
  }

  if (is_tavrin_marker_file(marker)) return refresh_backup(folder);
  return {};
}

void heal_tavrin_marker(const fs::path& folder, std::ostream& notices) {
  if (auto done = try_heal_tavrin_marker(folder); !done) {
    notices << "[velkin] vault marker heal skipped: " << done.error() << '\n';
  }
}

void heal_tavrin_marker(const fs::path& folder) { heal_tavrin_marker(folder, std::cerr); }

}  // namespace inspect_vault
