#pragma once
// Zones and lanes of a vault root. In a contract vault (one carrying a
// tavrin.json marker) the application owns only part of the tree: the
// Library (wiki, chats, the lifecycle sinks, boards) and Storage; the rest
// belongs to the vault contract or to other programs. A plain folder is
// Library throughout.
#include <cstdint>
#include <string>
#include <string_view>

namespace store {

// Ordered: the lower, the more the application may do there.
enum class VaultZone : std::uint8_t {
  Library = 0,   // the application may write
  Storage = 1,   // part of the app zone, written only by the storage commands
  Reserved = 2,  // owned by the vault contract; searched, never listed
  Other = 3,     // not part of the vault as the application sees it
};

// Library or Storage.
inline bool in_app_zone(VaultZone zone) { return zone == VaultZone::Library || zone == VaultZone::Storage; }

// The zone of a vault-relative path ("/" separators; leading "/" skipped;
// compared byte for byte). Every path of an unrestricted root is Library.
VaultZone classify_vault_path(bool unrestricted, std::string_view rel);

// "Archive", "archive", "Trash" or "trash", or a path inside one of them.
// A leading "/" is not skipped.
bool in_lifecycle_sink(std::string_view rel);

// The disk form of a path that may start with a sink's display name: in a
// contract vault "Archive[/…]" becomes "archive[/…]" and "Trash[/…]"
// becomes "trash[/…]"; everything else, and every path of an unrestricted
// root, is returned unchanged.
std::string lane_disk_path(bool unrestricted, std::string_view rel);

// Lane folders on disk.
inline constexpr std::string_view kContractInbox = "wiki/_inbox";
inline constexpr std::string_view kContractSecure = "wiki/_secure";
inline constexpr std::string_view kContractStorage = "storage";
inline constexpr std::string_view kContractBoards = "storage/excalidraw";

// The folders a writable plain folder gets when it is opened, in creation order.
inline constexpr std::string_view kPlainLanes[] = {"Inbox", "Secure notes", "Vault", "Storage",
                                                   "Board", "Archive",      "Trash"};

}  // namespace store
