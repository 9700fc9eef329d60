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

#include "store/atomic_write.h"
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
  return fsutil::write_atomic(folder / "tavrin.json", *text, fsutil::kTavrinJsonPrefix);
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
  return fsutil::write_atomic(backup, *marker, fsutil::kTavrinJsonPrefix);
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
