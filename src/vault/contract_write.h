#pragma once
// The three checks in front of every access to a contract vault by folder
// path: the folder must be one of the registered vault roots (to read), the
// vault must be one this application may write (to write), and each file
// written must lie in the areas the contract leaves to this application:
// the chats, the Library intake and the secure notes. The rest of a contract
// vault is its reference layer and stays read-only here.
//
// Nothing is cached: every call reads the registry and the marker afresh,
// so a registry changed by another operation is seen at the next call.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "platform/beneath.h"
#include "vault/registry_records.h"

namespace vault {

// The vault registry as the application keeps it on disk (corpus.json, read
// through vault::load_or_migrate_config, which never fails).
using RegistryLoader = std::function<vault::CorpusConfig()>;

// What the contract operations take from the running application.
struct ContractEnv {
  RegistryLoader load_registry;
  // Waits for busy lock files are measured on this clock.
  base::Clock* clock = &base::real_clock();
};

inline constexpr std::string_view kReadOnlyVault = "this vault is read-only for Velkin";

// The canonical folder of a registered root (the active vault, every linked
// vault, every linked folder). Errors: "not a registered vault root: {}",
// "bad vault root {}: {}".
base::Result<std::filesystem::path> resolve_root(const ContractEnv& env, std::string_view root);

// The canonical folder of a root this application may write chats and
// notes into: the active vault when it holds a marker with a supported
// contract version; a linked vault with the permission "chats+inbox" when it
// holds a marker (any version). Anything else: "this vault is read-only for
// Velkin".
base::Result<std::filesystem::path> writable_root(const ContractEnv& env, std::string_view root);

// Accepts "chats", "wiki/_inbox", "wiki/_secure" and paths below them (leading
// "/" ignored, ".." refused anywhere, as text). The refusal names the path as
// passed.
base::Status check_writable_rel(std::string_view rel);

// The place of something this application is about to create, replace or
// move in a contract vault: check_writable_rel first, then
// store::resolve_in_root, so that a symbolic link planted in the vault (a
// linked `chats`, say) is refused with its sentence, and every later use
// resolves the place again from the root's handle, so a folder swapped for a
// link after this check cannot send the write outside the vault either.
base::Result<platform::files::BeneathPath> writable_target(const platform::files::RootDir& root, std::string_view rel);
base::Result<platform::files::BeneathPath> writable_target(const std::filesystem::path& root, std::string_view rel);

// Creates a folder with its parents, through handles from the root; the
// failure is the system error's text.
base::Status create_folder(const platform::files::BeneathPath& folder);

// Whether something is at the place (a link, even a dangling one, counts).
bool path_exists(const platform::files::BeneathPath& place);

// The bytes of a file in a vault: none when nothing is there; the system
// error's text for any other failure. Anything but a regular file is refused
// before it is opened, so a planted FIFO cannot hang the reader, and no link
// is followed on the way or at the file.
base::Result<std::optional<std::string>> read_vault_file(const platform::files::BeneathPath& file);

}  // namespace vault
