/*
 * Turns the session's current folder into the view the front end shows, and decides which child
 * folders may be entered or selected. A typed or clicked name passes through validate_child_name
 * and resolve_child, which answer a canonical path for the command to store or grant.
 * list_directories_at reads the children, asks select_disabled_reason about the same folder, and
 * fills the view that to_json writes out. These functions take the session as const and never lock
 * it, so a caller working on the shared session must hold its guard throughout.
 */
#include "base/sys_error.h"
#include "base/json.h"
#include "vault/vault_browser.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "base/unicode.h"
#include "platform/folder_listing.h"
#include "platform/path_ops.h"

namespace vault::browser {
namespace fs = std::filesystem;

namespace {

std::strong_ordering bytes_order(std::string_view a, std::string_view b) {
  // char_traits<char> compares as unsigned char, so this is byte order.
  int c = a.compare(b);
  return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

// Failing to read the folder itself fails the whole listing, while a single unreadable entry is
// only skipped.
base::Result<std::vector<VaultBrowserEntry>> visible_child_folders(const fs::path& folder) {
  std::error_code ec;
  const std::vector<fs::directory_entry> listed = platform::files::folder_entries(folder, ec);
  if (ec) return base::fail(fmt::format("Read {}: {}", path_text(folder), base::system_error_text(ec)));
  std::vector<VaultBrowserEntry> entries;
  for (const fs::directory_entry& entry : listed) {
    std::string name = path_text(entry.path().filename());
    if (name.empty() || name.front() == '.') continue;
    // The entry's own type: a symbolic link is never listed, even when it
    // points to a folder; an entry whose type cannot be read is left out.
    std::error_code type_ec;
    fs::file_status status = platform::files::symlink_status(entry.path(), type_ec);
    if (type_ec || status.type() != fs::file_type::directory) continue;
    entries.push_back({std::move(name)});
  }
  // Names that became identical through U+FFFD replacement compare equal, and the stable sort
  // keeps them in the order they were read.
  std::stable_sort(entries.begin(), entries.end(), [](const VaultBrowserEntry& a, const VaultBrowserEntry& b) {
    return compare_entry_names(a.name, b.name) < 0;
  });
  return entries;
}

}  // namespace

base::OrderedJson to_json(const VaultBrowserView& view) {
  base::OrderedJson directories = base::OrderedJson::array();
  for (const VaultBrowserEntry& entry : view.directories) {
    base::OrderedJson item = base::OrderedJson::object();
    item["name"] = entry.name;
    directories.push_back(std::move(item));
  }
  base::OrderedJson json = base::OrderedJson::object();
  // Keys come out in insertion order, so moving these statements changes the output.
  json["absolutePath"] = view.absolute_path;
  json["displayPath"] = view.display_path;
  json["homePath"] = view.home_path;
  json["directories"] = std::move(directories);
  json["canGoBack"] = view.can_go_back;
  json["canSelect"] = view.can_select;
  json["selectDisabledReason"] = base::value_or_null(view.select_disabled_reason);
  return json;
}

// Starts with no session: commands that need one answer kNotOpen until vault_browser_start stores
// it.
VaultBrowserState::VaultBrowserState(PlacesSource places)
    : places_(std::move(places)), session_(kLockPoisoned, std::nullopt) {}

// For display and messages only: once bytes have been replaced, the text no longer names the
// folder on disk.
std::string path_text(const fs::path& path) { return base::to_valid_utf8(path.native()); }

// Two folders that each contain the other must be equal; this relies on path_is_within counting a
// folder as within itself.
bool same_folder(const fs::path& a, const fs::path& b) {
  return vault::path_is_within(a, b) && vault::path_is_within(b, a);
}

base::Result<std::string> validate_child_name(std::string_view name) {
  // The leading dot test also stops "." and "..", so a name cannot climb out of the current
  // folder.
  if (name.empty() || name.front() == '.') return base::fail(kHiddenName);
  // A NUL byte would silently cut the name short at the system call.
  if (name.find('\0') != std::string_view::npos) return base::fail(kNotDirectChild);
  // "notes/" is checked as "notes" and passes, "a/b" still holds a slash and fails, and "/"
  // shrinks to nothing and fails. The answer keeps its trailing slash, so callers strip it
  // themselves where it matters.
  std::string_view component = name;
  while (!component.empty() && component.back() == '/') component.remove_suffix(1);
  if (component.empty() || component.find('/') != std::string_view::npos) return base::fail(kNotDirectChild);
  return std::string(name);
}

// Leaves the session as it is; the caller moves or grants. Validation must come first: it
// guarantees a character other than "/", without which the stripping loop would call back() on an
// empty view.
base::Result<fs::path> resolve_child(const VaultBrowserSession& session, std::string_view name) {
  auto valid = validate_child_name(name);
  if (!valid) return base::fail(valid.error());
  // Without its trailing "/": "link/" would make the system follow the link
  // and report the folder it points to instead of the link itself.
  std::string_view component = name;
  while (component.back() == '/') component.remove_suffix(1);
  fs::path joined = session.current / fs::path(std::string(component));

  std::error_code ec;
  // Looks at the entry itself, so a link to a folder has the type of a link and is refused below.
  fs::file_status own = platform::files::symlink_status(joined, ec);
  if (ec) return base::fail(fmt::format("Open folder {}: {}", name, base::system_error_text(ec)));
  if (own.type() != fs::file_type::directory) return base::fail(kNotAccessibleFolder);
  fs::path canonical = platform::files::canonical(joined, ec);
  if (ec) return base::fail(fmt::format("Open folder {}: {}", name, base::system_error_text(ec)));
  // Tested on the resolved path, which is what callers store as the current folder.
  if (!vault::path_is_within(canonical, session.home) || same_folder(canonical, session.home)) {
    return base::fail(kOutsideHome);
  }
  return canonical;
}

// Lower-casing puts "alpha" before "Beta", though "B" is the smaller byte. "Notes" and "notes" tie
// there, and the raw bytes then put "Notes" first, so only identical names compare equal.
std::strong_ordering compare_entry_names(std::string_view a, std::string_view b) {
  std::strong_ordering folded = bytes_order(base::to_lower(a), base::to_lower(b));
  if (folded != 0) return folded;
  return bytes_order(a, b);
}

base::Result<std::optional<std::string>> select_disabled_reason(const VaultBrowserSession& session,
                                                                const fs::path& folder,
                                                                const vault::PrivilegedPlaces& places) {
  // Home comes first so that it gets its own sentence rather than the privileged-folder one.
  if (same_folder(folder, session.home)) return std::optional<std::string>(kHomeNotSelectable);
  if (auto allowed = vault::reject_privileged_root(folder, places); !allowed) {
    return std::optional<std::string>(allowed.error());
  }
  // The folder's contents are read only when an empty one is required, so otherwise a read error
  // cannot arise here.
  if (!session.require_empty) return std::optional<std::string>();
  std::error_code ec;
  const bool occupied = platform::files::has_entries(folder, ec);
  if (ec) return base::fail(fmt::format("Read {}: {}", path_text(folder), base::system_error_text(ec)));
  // Any entry at all, hidden ones included, makes the folder non-empty.
  if (occupied) return std::optional<std::string>(kNotEmpty);
  return std::optional<std::string>();
}

base::Result<VaultBrowserView> list_directories_at(const VaultBrowserSession& session,
                                                   const vault::PrivilegedPlaces& places) {
  auto directories = visible_child_folders(session.current);
  if (!directories) return base::fail(directories.error());
  // grant_and_close runs this same check again at selection, since the folder may have changed
  // after the view was built.
  auto reason = select_disabled_reason(session, session.current, places);
  if (!reason) return base::fail(reason.error());

  VaultBrowserView view;
  view.absolute_path = path_text(session.current);
  view.home_path = path_text(session.home);
  // Home needs its own case because its relative path to itself is ".", which would show as "~/.".
  // With Home at /home/u, /home/u/Docs/Notes shows as "~/Docs/Notes".
  if (same_folder(session.current, session.home)) {
    view.display_path = "~";
  } else if (vault::path_is_within(session.current, session.home)) {
    view.display_path = "~/" + path_text(session.current.lexically_relative(session.home));
  } else {
    view.display_path = view.absolute_path;
  }
  view.directories = std::move(*directories);
  view.can_go_back = !same_folder(session.current, session.home);
  view.select_disabled_reason = std::move(*reason);
  // Derived from the reason, so the flag and the sentence cannot disagree.
  view.can_select = !view.select_disabled_reason.has_value();
  return view;
}

}  // namespace vault::browser
