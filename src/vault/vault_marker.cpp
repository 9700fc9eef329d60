#include "base/sys_error.h"
#include "vault/vault_marker.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/json.h"
#include "base/strict_json.h"
#include "platform/beneath.h"
#include "platform/atomic_write.h"
#include "platform/file_system.h"
#include "platform/folder_handle.h"
#include "platform/path_ops.h"
#include "platform/lock_file.h"
#include "platform/readers.h"
#include "store/stamps.h"
#include "vault/contract_io.h"

namespace vault::inspect {
namespace fs = std::filesystem;
using vault::Links;
using vault::os_error_text;

namespace {

constexpr std::array<std::string_view, 3> kMisplacedFolders = {"assets", "attachements", "_assets"};
// Carried back with a misplaced marker, in this order.
constexpr std::array<std::string_view, 4> kCompanionFiles = {"tavrin.json", "users.json", "tavrin.local.json",
                                                             "identities.local.json"};

bool is_regular_no_follow(const fs::path& path) {
  auto info = platform::files::stat_no_follow(path);
  return info && S_ISREG(info->mode);
}

bool text_is_marker(std::string_view text) {
  auto fields = vault::parse_marker_text(text);
  return fields && fields->id && vault::is_valid_marker_id(*fields->id);
}

// Everything below works from the vault folder's handle: the places inside it
// (.velkin, the asset folders and the files in them) are found from that
// handle at the moment of use, refusing any link on the way, so a folder
// swapped for a link cannot carry a read, a move or a write out of the vault.

// The vault folder held open; none when it cannot be opened (there is
// nothing to mend then).
std::optional<platform::files::RootDir> open_vault(const fs::path& folder) {
  std::error_code ec;
  fs::path absolute = platform::files::absolute(folder, ec);
  if (ec) return std::nullopt;
  auto dir = platform::files::RootDir::open(absolute);
  if (!dir) return std::nullopt;
  return std::move(*dir);
}

// `rel` is one of this file's fixed plain names.
platform::files::BeneathPath place(const platform::files::RootDir& dir, std::string_view rel) {
  return *platform::files::BeneathPath::from_relative(dir, rel);
}

bool is_real_directory(const platform::files::BeneathPath& path) {
  auto info = platform::files::stat_at(path);
  return info && S_ISDIR(info->st_mode);
}

bool is_regular_no_follow(const platform::files::BeneathPath& path) {
  auto info = platform::files::stat_at(path);
  return info && S_ISREG(info->st_mode);
}

bool is_marker_file(const platform::files::BeneathPath& file) {
  if (!is_regular_no_follow(file)) return false;
  auto text = vault::read_regular_file(file);
  return text && text_is_marker(*text);
}

// Whether something is at a name in the vault folder itself.
bool present_at_root(const platform::files::RootDir& dir, const char* name, Links links) {
  return links == Links::Follow ? platform::files::stat_in(dir.fd(), name).has_value()
                                : platform::files::stat_in_no_follow(dir.fd(), name).has_value();
}

std::optional<std::string_view> misplaced_folder(const platform::files::RootDir& dir) {
  for (std::string_view name : kMisplacedFolders) {
    platform::files::BeneathPath candidate = place(dir, name);
    if (is_real_directory(candidate) && is_marker_file(*candidate.child("tavrin.json"))) return name;
  }
  return std::nullopt;
}

bool has_marker(const platform::files::RootDir& dir) {
  if (present_at_root(dir, "tavrin.json", Links::Follow)) return false;
  if (misplaced_folder(dir)) return true;
  return is_real_directory(place(dir, ".velkin")) && is_marker_file(place(dir, ".velkin/tavrin.json"));
}

// Moves `from` to `name` in the vault folder only while nothing is there. A
// dangling link there counts as nothing and is replaced (the rename replaces
// the link itself and never writes through it). Otherwise the kernel checks
// the destination at the moment of the rename; a file system without that
// check gets a fresh look just before a plain rename. Answers false when the
// name turned out to be taken.
base::Result<bool> rename_if_absent(const platform::files::RootDir& dir, const platform::files::BeneathPath& from,
                                    const std::string& name) {
  if (present_at_root(dir, name.c_str(), Links::Follow)) return false;
  auto from_folder = platform::files::open_folder(from.parent());
  if (!from_folder) return base::fail(os_error_text(from_folder.error()));
  const std::string from_name(from.name());
  platform::files::FileSystem& files = platform::files::real_file_system();
  if (!present_at_root(dir, name.c_str(), Links::NoFollow)) {
    const platform::files::Errno error =
        files.rename_noreplace(from_folder->get(), from_name.c_str(), dir.fd(), name.c_str());
    if (error == 0) return true;
    if (error == EEXIST) return false;
    if (error != EINVAL && error != ENOSYS) return base::fail(os_error_text(error));
    if (present_at_root(dir, name.c_str(), Links::NoFollow)) return false;
  }
  if (platform::files::Errno error = files.rename(from_folder->get(), from_name.c_str(), dir.fd(), name.c_str());
      error != 0) {
    return base::fail(os_error_text(error));
  }
  return true;
}

base::Status restore_from_misplaced(const platform::files::RootDir& dir, std::string_view misplaced_name) {
  const platform::files::BeneathPath misplaced = place(dir, misplaced_name);
  for (std::string_view name : kCompanionFiles) {
    platform::files::BeneathPath from = *misplaced.child(name);
    if (!is_regular_no_follow(from)) continue;
    auto moved = rename_if_absent(dir, from, std::string(name));
    if (!moved) return base::fail(fmt::format("restore {}: {}", name, moved.error()));
  }
  (void)platform::files::remove_folder(misplaced);  // stays when other files are still in it
  return {};
}

base::Status restore_from_backup(const platform::files::RootDir& dir) {
  auto text = vault::read_regular_file(place(dir, ".velkin/tavrin.json"));
  if (!text) return base::fail(fmt::format("read marker backup: {}", text.error()));
  return platform::files::write_atomic(place(dir, "tavrin.json"), *text, platform::files::kTavrinJsonPrefix);
}

base::Status refresh_backup(const platform::files::RootDir& dir) {
  auto marker = vault::read_regular_file(place(dir, "tavrin.json"));
  if (!marker) return base::fail(fmt::format("read {}: {}", "tavrin.json", marker.error()));
  const platform::files::BeneathPath backup = place(dir, ".velkin/tavrin.json");
  auto current = vault::read_regular_file(backup);
  if (current && *current == *marker) return {};
  if (auto made = platform::files::create_folders(place(dir, ".velkin")); !made) {
    // A .velkin that is a link would carry the backup write out of the vault.
    if (made.error() == ELOOP) return base::fail("create .velkin: .velkin is a symbolic link, not a folder");
    return base::fail(fmt::format("create .velkin: {}", base::system_error_text(made.error())));
  }
  return platform::files::write_atomic(backup, *marker, platform::files::kTavrinJsonPrefix);
}

}  // namespace

bool is_tavrin_vault(const fs::path& folder) {
  auto text = vault::read_regular_file(folder / "tavrin.json", Links::Follow);
  return text && text_is_marker(*text);
}

bool is_tavrin_marker_file(const fs::path& file) {
  if (!is_regular_no_follow(file)) return false;
  auto text = vault::read_regular_file(file, Links::NoFollow);
  return text && text_is_marker(*text);
}

std::optional<fs::path> find_misplaced_marker(const fs::path& folder) {
  auto dir = open_vault(folder);
  if (!dir) return std::nullopt;
  if (auto name = misplaced_folder(*dir)) return folder / *name;
  return std::nullopt;
}

bool has_tavrin_marker(const fs::path& folder) {
  auto dir = open_vault(folder);
  return dir && has_marker(*dir);
}

base::Status try_heal_tavrin_marker(const fs::path& folder) {
  auto dir = open_vault(folder);
  if (!dir) return {};
  std::optional<std::string_view> misplaced;
  bool from_backup = false;
  if (has_marker(*dir)) {
    misplaced = misplaced_folder(*dir);
    from_backup = !misplaced;
  }
  if (!misplaced && !from_backup && !is_marker_file(place(*dir, "tavrin.json"))) return {};

  // A dangling link named .obsidian is left alone: creating the folder over
  // it would fail and block every later repair of this vault.
  if (!present_at_root(*dir, ".obsidian", Links::NoFollow)) {
    if (platform::files::Errno error = platform::files::make_folder_in(dir->fd(), ".obsidian", 0777); error != 0) {
      return base::fail(fmt::format("create {}: {}", ".obsidian", os_error_text(error)));
    }
  }

  if (misplaced) {
    if (auto done = restore_from_misplaced(*dir, *misplaced); !done) return done;
  } else if (from_backup) {
    if (auto done = restore_from_backup(*dir); !done) return done;
  }

  if (is_marker_file(place(*dir, "tavrin.json"))) return refresh_backup(*dir);
  return {};
}

void heal_tavrin_marker(const fs::path& folder, std::ostream& notices) {
  if (auto done = try_heal_tavrin_marker(folder); !done) {
    notices << "[velkin] vault marker heal skipped: " << done.error() << '\n';
  }
}

void heal_tavrin_marker(const fs::path& folder) { heal_tavrin_marker(folder, std::cerr); }

base::Status write_tavrin_marker(const platform::files::RootDir& dir, std::string_view text, base::Clock& clock,
                                 platform::files::FileSystem& fs) {
  if (!text_is_marker(text)) return base::fail("tavrin.json: not a valid contract marker");
  const platform::files::BeneathPath marker = place(dir, "tavrin.json");
  auto lock = platform::files::acquire_file_lock(marker, clock, fs);
  if (!lock) return base::fail(std::move(lock.error()));
  return platform::files::write_atomic(marker, text, platform::files::kTavrinJsonPrefix, fs);
}

base::Status record_app_in_marker(const fs::path& folder) {
  fs::path marker = folder / "tavrin.json";
  return platform::files::with_file_lock(marker, [&]() -> base::Status {
    auto text = platform::files::read_file_bytes(marker);
    if (!text) return base::fail(base::system_error_text(text.error()));
    // nlohmann's plain json keeps keys sorted, as the marker is written.
    auto parsed = base::parse_strict(*text);
    if (!parsed) return base::fail(std::move(parsed.error()));
    base::Json& value = *parsed;
    if (!value.is_object()) return base::fail("tavrin.json is not a JSON object");
    if (!value.contains("apps") || !value["apps"].is_object()) value["apps"] = base::Json::object();
    if (value["apps"].contains("velkin")) return {};
    value["apps"]["velkin"] = base::Json{{"role", "chat-system"}, {"connectedAt", store::now_stamp()}};
    return platform::files::write_atomic(marker, base::pretty(value) + "\n", platform::files::kTavrinPrefix);
  });
}

}  // namespace vault::inspect
