#pragma once
// The vault registry file corpus.json in the application's configuration
// folder: which folder is the vault, which contract vaults are connected
// beside it, which plain folders are linked, and which connected vault is
// marked active. There is no copy in memory: every caller reads the file
// afresh, changes its copy and writes the whole record back.
//
// corpus.json.bak is read when corpus.json is unreadable, and receives an
// unreadable corpus.json before the registry is derived again from the files
// that earlier versions kept (corpus-tavrin-root.txt, corpus-root.txt,
// corpus-roots.json, tavrin-instances.json; see load_or_migrate_config).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "vault/registry_records.h"

namespace vault {

// The folders the application's files live in, passed explicitly so that
// every operation here can run against temporary folders.
struct AppFolders {
  // The configuration folder (also the data folder); none when it cannot be
  // determined.
  std::optional<std::filesystem::path> config;
  // The user's home folder; none when it cannot be determined.
  std::optional<std::filesystem::path> home;
};

// platform::app_config_dir(), and the home folder from platform::home_dir()
// or else the HOME variable when it is set and valid UTF-8.
AppFolders current_app_folders();

inline constexpr std::string_view kConfigFile = "corpus.json";
inline constexpr std::string_view kConfigBackupFile = "corpus.json.bak";
inline constexpr std::string_view kLegacyTavrinRootFile = "corpus-tavrin-root.txt";
inline constexpr std::string_view kLegacyRootFile = "corpus-root.txt";
inline constexpr std::string_view kLegacyRootsFile = "corpus-roots.json";
inline constexpr std::string_view kLegacyInstancesFile = "tavrin-instances.json";

// <config>/corpus.json; none without a configuration folder.
std::optional<std::filesystem::path> config_path(const AppFolders& folders);
std::optional<std::filesystem::path> config_path();

// The path with its extension replaced by "json.bak".
std::filesystem::path backup_path_for(const std::filesystem::path& config);

// The record in the file; none when the file is missing, unreadable, not
// UTF-8 or refused by parse_corpus_config. Nothing is reported.
std::optional<CorpusConfig> read_config(const std::filesystem::path& path);

// read_config of the path, else of its backup_path_for.
std::optional<CorpusConfig> read_config_with_backup(const std::filesystem::path& path);

// The exact written text: two-space pretty JSON, every key present (null for
// an absent tavrinId, mode or activeBrainId), version always 1, one trailing
// newline. Fails with "path contains invalid UTF-8 characters" when a text
// of the record is not valid UTF-8.
base::Result<std::string> corpus_config_text(const CorpusConfig& config);

// Creates the configuration folder when needed and replaces corpus.json
// atomically. Errors: "no app config dir"; the system's text when the folder
// cannot be created; the sentence of corpus_config_text; the atomic write's.
base::Status write_corpus_config(const AppFolders& folders, const CorpusConfig& config);
base::Status write_corpus_config(const CorpusConfig& config);

// corpus-roots.json of older versions: the root with id "default" was the vault.
struct RootRegistry {
  std::uint32_t version = 0;
  std::vector<CorpusRoot> roots;
};

// corpus-roots.json in the folder; none on any failure.
std::optional<RootRegistry> read_root_registry(const std::filesystem::path& folder);

// tavrin-instances.json as the migration reads it: "instances" (absent means
// empty) and "activeId" (absent means null); other keys ignored.
struct LegacyInstanceRegistry {
  std::vector<LegacyInstance> instances;
  std::optional<std::string> active_id;
};

std::optional<LegacyInstanceRegistry> read_legacy_instance_registry(const std::filesystem::path& folder);

// The registry, never failing: corpus.json (or its backup) unchanged when it
// reads; otherwise an unreadable corpus.json is moved to corpus.json.bak
// (with one line on `diagnostics`), the registry is derived from the older
// files, or is the default vault folder alone, and written back. A failed
// write is reported on `diagnostics` and the derived record still returned.
CorpusConfig load_or_migrate_config(const AppFolders& folders, std::ostream& diagnostics);
CorpusConfig load_or_migrate_config();

// Whether a vault was set up before: demo mode, a readable registry whose
// vault folder exists, any of the older files, or the default vault folder.
bool has_existing_setup(const AppFolders& folders);
bool has_existing_setup();

// VAULT_CONFIG_LOCK: serialises every read-modify-write of corpus.json and
// every vault-changing operation. It is a plain lock: a holder that fails
// releases it, and the next caller goes on regardless.
std::mutex& vault_config_lock();

// The command corpus_set_active_brain: under vault_config_lock, loads the
// registry, marks the connected vault `id` active and writes the file ("no
// such vault" when no connected vault has that id; a write error is the
// answer). The open roots of the running process are not touched.
base::Status set_active_brain(const AppFolders& folders, std::string_view id, std::ostream& diagnostics);

// Called with the connected vault's id and whether it is now read-only, while
// vault_config_lock is still held; it applies the permission to the open root
// of that id, if any, under the open-root registry's own lock (a poisoned
// lock or an absent root is not an error).
using ApplyOpenRootPerms = std::function<void(const std::string& id, bool read_only)>;

// The command corpus_set_brain_perms: under vault_config_lock, loads the
// registry, sets the permission of the connected vault `id` ("no such
// vault"), writes the file (a write error is the answer) and then calls
// `apply` (which may be empty).
base::Status set_brain_perms(const AppFolders& folders, std::string_view id, vault::TavrinPerms perms,
                             const ApplyOpenRootPerms& apply, std::ostream& diagnostics);

}  // namespace vault
