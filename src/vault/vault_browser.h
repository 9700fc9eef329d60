#pragma once
// The in-app Home folder browser: one session at a time that starts at the
// user's Home folder, never leaves it, shows the visible sub-folders of one
// folder, and grants the folder the user finally selects. Hidden folders and
// symbolic links are neither listed nor entered, Home itself is never
// selectable, and neither is a folder the privileged-folder refusal rejects.
#include <compare>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/poison_mutex.h"
#include "base/result.h"
#include "vault/privileged_root.h"

namespace vault::browser {

inline constexpr const char* kLockPoisoned = "Vault browser lock poisoned.";
inline constexpr const char* kNotOpen = "The vault browser is not open.";
inline constexpr const char* kHiddenName = "Hidden folders cannot be opened here.";
inline constexpr const char* kNotDirectChild = "Choose a direct child folder.";
inline constexpr const char* kNotAccessibleFolder = "That item is not a directly accessible folder.";
inline constexpr const char* kOutsideHome = "That folder is outside this Home browser session.";
inline constexpr const char* kHomeNotSelectable =
    "Choose or create a folder inside Home. Home itself includes private app and credential data.";
inline constexpr const char* kNotEmpty = "Choose an empty folder for a new vault.";

// The open browser.
struct VaultBrowserSession {
  std::filesystem::path home;     // canonical Home folder, fixed for the session
  std::filesystem::path current;  // canonical; Home or strictly below it
  bool require_empty = false;     // choosing the folder of a new vault
};

// One listed child folder; the name with invalid UTF-8 replaced by U+FFFD.
struct VaultBrowserEntry {
  std::string name;
  bool operator==(const VaultBrowserEntry&) const = default;
};

// What the front end shows after each move.
struct VaultBrowserView {
  std::string absolute_path;
  std::string display_path;  // "~", "~/<below Home>", or the full path
  std::string home_path;
  std::vector<VaultBrowserEntry> directories;
  bool can_go_back = false;
  bool can_select = false;
  std::optional<std::string> select_disabled_reason;
};

// Keys in the order absolutePath, displayPath, homePath, directories,
// canGoBack, canSelect, selectDisabledReason; a missing reason is null.
base::OrderedJson to_json(const VaultBrowserView& view);

// The process-wide browser: at most one session, behind one lock. Where Home
// and the privileged folders are comes from `places`, so tests can use a
// temporary Home.
class VaultBrowserState {
 public:
  using Session = std::optional<VaultBrowserSession>;
  using PlacesSource = std::function<vault::PrivilegedPlaces()>;

  explicit VaultBrowserState(PlacesSource places = vault::current_privileged_places);

  // The session slot, or "Vault browser lock poisoned.".
  base::Result<base::PoisonMutex<Session>::Guard> lock() { return session_.lock(); }
  vault::PrivilegedPlaces places() const { return places_(); }

 private:
  PlacesSource places_;
  base::PoisonMutex<Session> session_;
};

// Path text with invalid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// Whether two folders are the same by path components.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

// Accepts exactly one ordinary name (a trailing "/" allowed) and answers it
// as passed; an empty name or one beginning with "." is hidden.
base::Result<std::string> validate_child_name(std::string_view name);

// The canonical folder of the current folder's child `name`. Symbolic links
// are refused, and the result must lie strictly below Home.
base::Result<std::filesystem::path> resolve_child(const VaultBrowserSession& session, std::string_view name);

// Listing order: Unicode lower-case forms byte by byte, then the names
// themselves byte by byte.
std::strong_ordering compare_entry_names(std::string_view a, std::string_view b);

// Why `folder` (the current folder or a child being selected) cannot be
// selected in this session: no reason, a reason, or a failure reading it.
base::Result<std::optional<std::string>> select_disabled_reason(const VaultBrowserSession& session,
                                                                const std::filesystem::path& folder,
                                                                const vault::PrivilegedPlaces& places);

// The view of the session's current folder, read afresh from the disk.
base::Result<VaultBrowserView> list_directories_at(const VaultBrowserSession& session,
                                                   const vault::PrivilegedPlaces& places);

}  // namespace vault::browser
