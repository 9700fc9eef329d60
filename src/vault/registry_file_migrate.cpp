// Deriving the registry from the files that earlier versions kept, once, when
// corpus.json is missing or broken; and the "was a vault set up before" test
// that still counts those older files.
#include <fmt/format.h>

#include <algorithm>
#include <iostream>
#include <ostream>
#include <system_error>

#include "platform/path_ops.h"
#include "store/readers.h"
#include "store/wire_ids.h"
#include "vault/active_vault.h"
#include "vault/registry_file.h"
#include "vault/registry_file_paths.h"
#include "vault/vault_marker.h"

namespace vault {
namespace fs = std::filesystem;
namespace {

bool something_exists(const fs::path& path) {
  std::error_code ec;
  return platform::files::exists(path, ec);
}

// Three sources are tried in order, each with its own test: the first file must name a contract
// vault, while the second and the "default" entry of the root list need only name something that
// exists. A source that fails its test falls through to the next, so a stale first file does not
// hide a good second one.
fs::path choose_vault_folder(const AppFolders& folders, const fs::path& base) {
  std::optional<fs::path> chosen;
  if (auto text = store::read_trimmed_file(base, kLegacyTavrinRootFile);
      text && vault::inspect::is_tavrin_vault(*text)) {
    chosen = fs::path(*text);
  } else if (auto root = store::read_trimmed_file(base, kLegacyRootFile); root && something_exists(*root)) {
    chosen = fs::path(*root);
  } else if (auto registry = read_root_registry(base)) {
    auto it = std::find_if(registry->roots.begin(), registry->roots.end(),
                           [](const CorpusRoot& root) { return root.id == "default"; });
    if (it != registry->roots.end() && something_exists(it->abs_path)) chosen = fs::path(it->abs_path);
  }
  // The default path stands in when no source passed. Links are resolved here so that the recorded
  // path is the canonical one; a default folder that does not exist yet stays as written.
  return canonical_or_as_written(chosen.value_or(default_vault_path(folders)));
}

// The order of the passes matters: the vault is chosen first because both lists are filtered
// against it, the root list then creates entries, the instance list completes or adds to them, and
// the active id is looked up once all brains have their contract ids.
CorpusConfig derive_from_legacy_files(const AppFolders& folders, const fs::path& base) {
  CorpusConfig config;
  config.version = 1;
  fs::path vault = choose_vault_folder(folders, base);
  config.corpus = CorpusRef{vault.string(), false};

  if (auto registry = read_root_registry(base)) {
    for (const CorpusRoot& root : registry->roots) {
      // The "default" entry is left out even when another source supplied the vault. The folder
      // comparison catches the vault listed again under a different id.
      if (root.id == "default" || same_folder(root.abs_path, vault)) continue;
      if (vault::inspect::is_tavrin_vault(root.abs_path)) {
        // The root list knows neither contract id, mode nor permission, so the entry starts empty
        // and read-only; an instance with the same folder fills these in below.
        config.brains.push_back(ConnectedBrain{root.id, root.label, root.abs_path, std::nullopt, std::nullopt,
                                               vault::TavrinPerms::ReadOnly});
      } else {
        config.folders.push_back(root);
      }
    }
  }

  std::optional<std::string> active_key;
  if (auto legacy = read_legacy_instance_registry(base)) {
    for (const LegacyInstance& instance : legacy->instances) {
      // An instance without a contract id is known by its own id, so one with id "a" and no
      // contract id gets the key "a".
      std::string key = instance.tavrin_id.value_or(instance.id);
      // This runs before the vault itself is skipped, so the key is remembered even if the active
      // instance is the vault. In that case the lookup at the end normally finds no brain and none
      // is marked active.
      if (legacy->active_id && !active_key && *legacy->active_id == instance.id) active_key = key;
      // Any text other than "chats+inbox" gives the narrower permission instead of failing the
      // migration.
      auto perms = instance.perms == "chats+inbox" ? vault::TavrinPerms::ChatsInbox : vault::TavrinPerms::ReadOnly;
      if (same_folder(instance.abs_path, vault)) continue;
      // Entries are matched by folder, not by id, because the two lists number their entries
      // separately. A match keeps the id and label from the root list and takes the rest from the
      // instance.
      auto same = std::find_if(config.brains.begin(), config.brains.end(), [&](const ConnectedBrain& brain) {
        return same_folder(brain.abs_path, instance.abs_path);
      });
      if (same != config.brains.end()) {
        same->tavrin_id = key;
        same->mode = instance.mode;
        same->perms = perms;
        continue;
      }
      // Collected anew for each instance, so that ids given out by earlier passes of the loop are
      // already in it.
      std::vector<std::string> taken;
      for (const ConnectedBrain& brain : config.brains) taken.push_back(brain.id);
      config.brains.push_back(ConnectedBrain{store::linked_root_id(taken, instance.label), instance.label,
                                             instance.abs_path, key, instance.mode, perms});
    }
  }
  if (active_key) {
    // The active brain is recorded by its registry id, while the key is a contract id, hence the
    // lookup. Brains without a contract id cannot match, since the key is known to be set here.
    auto it = std::find_if(config.brains.begin(), config.brains.end(),
                           [&](const ConnectedBrain& brain) { return brain.tavrin_id == active_key; });
    if (it != config.brains.end()) config.active_brain_id = it->id;
  }
  return config;
}

}  // namespace

CorpusConfig load_or_migrate_config(const AppFolders& folders, std::ostream& diagnostics) {
  auto path = config_path(folders);
  if (path) {
    // A readable registry ends the call here, so the older files are not consulted again once the
    // migration has been written.
    if (auto config = read_config_with_backup(*path)) return std::move(*config);
  }
  fs::path base = folders.config.value_or(fs::path("."));
  fs::path target = path.value_or(base / kConfigFile);
  // Without a configuration folder the target would be ./corpus.json, some
  // other program's file in the working folder: it is neither moved nor
  // allowed to replace a backup there.
  if (path && something_exists(target)) {
    std::error_code ec;
    fs::path backup = backup_path_for(target);
    diagnostics << fmt::format("velkin: {} is unreadable — preserving it as {}, re-deriving from legacy files\n",
                               target.string(), backup.string());
    platform::files::rename(target, backup, ec);  // a failed move leaves the broken file for the next write to replace
  }
  CorpusConfig config = derive_from_legacy_files(folders, base);
  // A failed write is reported but not fatal: the caller still gets the derived configuration, and
  // with no readable file on disk the next call derives it again.
  if (auto written = write_corpus_config(folders, config); !written) {
    diagnostics << fmt::format("velkin: failed to write corpus.json ({})\n", written.error());
  }
  return config;
}

CorpusConfig load_or_migrate_config() { return load_or_migrate_config(current_app_folders(), std::cerr); }

bool has_existing_setup(const AppFolders& folders) {
  if (demo_mode_enabled(folders)) return true;
  auto path = config_path(folders);
  // Without a configuration folder the answer is no, even if the default vault folder exists.
  if (!path) return false;
  if (auto config = read_config_with_backup(*path)) {
    std::error_code ec;
    // A registry whose vault folder is gone does not decide the matter; the older files and the
    // default folder are still tried.
    if (platform::files::is_directory(config->corpus.abs_path, ec)) return true;
  }
  for (std::string_view name : {kLegacyRootFile, kLegacyTavrinRootFile, kLegacyRootsFile, kLegacyInstancesFile}) {
    // The dereference relies on config_path giving a value only when the configuration folder is
    // set.
    if (something_exists(*folders.config / name)) return true;
  }
  return something_exists(default_vault_path(folders));
}

bool has_existing_setup() { return has_existing_setup(current_app_folders()); }

}  // namespace vault
