/*
 * Rewrites the vault registry when another folder becomes the vault, and copies one settings file
 * between vault folders. retarget_config_to_vault reads the stored record, swaps the vault in
 * memory, hands the previous vault to check_linked_library so that it stays connected, and writes
 * the whole record back. check_linked_library changes only the record it is given, so its caller
 * has to save it. None of these functions takes vault_config_lock; the caller holds it across the
 * call.
 */
#include "vault/registry_edits.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/sys_error.h"
#include "store/wire_ids.h"
#include "vault/folder_detection.h"
#include "vault/vault_host.h"
#include "vault/vault_locations.h"

namespace corpus {
namespace fs = std::filesystem;

base::Result<std::string> check_linked_library(CorpusConfig& config, ConnectedBrain record, bool make_active) {
  if (same_folder(record.abs_path, config.corpus.abs_path)) {
    return base::fail("That folder is already your vault — it can't also be a linked library.");
  }
  std::string id;
  auto same = std::find_if(config.brains.begin(), config.brains.end(),
                           [&](const ConnectedBrain& brain) { return same_folder(brain.abs_path, record.abs_path); });
  if (same != config.brains.end()) {
    // Two different ids at one path mean that another vault now sits in that folder. When either
    // id is absent there is nothing to compare and the record is accepted.
    if (same->tavrin_id && record.tavrin_id && *same->tavrin_id != *record.tavrin_id) {
      return base::fail("This folder is a different vault than the one velkin connected to — refusing.");
    }
    id = same->id;
  } else if (!record.id.empty()) {
    id = record.id;
  } else {
    std::vector<std::string> known;
    for (const auto& brain : config.brains) known.push_back(brain.id);
    id = linked_root_id(known, record.label);
  }
  // Erasing invalidates `same`, which is why its id was copied first. The new record then replaces
  // the stored label, mode and permission under the old id.
  std::erase_if(config.brains, [&](const ConnectedBrain& brain) { return same_folder(brain.abs_path, record.abs_path); });
  record.id = id;
  config.brains.push_back(std::move(record));
  if (make_active || !config.active_brain_id) config.active_brain_id = id;
  return id;
}

base::Result<std::optional<std::string>> retarget_config_to_vault(const AppFolders& folders, const fs::path& folder,
                                                                  bool adopted, std::ostream& diagnostics) {
  std::optional<CorpusConfig> read;
  if (auto path = config_path(folders)) read = read_config_with_backup(*path);
  CorpusConfig config = read ? std::move(*read) : CorpusConfig{.version = 1, .corpus = {folder.string(), false}};

  const std::string previous = config.corpus.abs_path;
  std::optional<ConnectedBrain> candidate;
  if (!same_folder(previous, folder)) {
    if (auto described = tavrin::describe_vault(previous)) {
      candidate = ConnectedBrain{
          .id = {},
          .label = described->label,
          .abs_path = previous,
          .tavrin_id = described->tavrin_id,
          .mode = described->mode,
          .perms = described->read_only ? tavrin::TavrinPerms::ReadOnly : tavrin::TavrinPerms::ChatsInbox,
      };
    }
  }
  // Has to be worked out before the erase below, which removes the very entry it looks for.
  bool active_becomes_vault = false;
  if (config.active_brain_id) {
    for (const auto& brain : config.brains) {
      if (brain.id == *config.active_brain_id && same_folder(brain.abs_path, folder)) active_becomes_vault = true;
    }
  }
  std::erase_if(config.brains, [&](const ConnectedBrain& brain) { return same_folder(brain.abs_path, folder); });
  std::erase_if(config.folders, [&](const CorpusRoot& root) { return same_folder(root.abs_path, folder); });
  if (active_becomes_vault) {
    config.active_brain_id =
        config.brains.empty() ? std::nullopt : std::optional<std::string>(config.brains.front().id);
  }
  // Must come before check_linked_library: while config.corpus still named the previous folder,
  // recording that folder would be refused as being the vault already.
  config.corpus = CorpusRef{folder.string(), adopted};
  if (candidate) {
    if (auto recorded = check_linked_library(config, std::move(*candidate), false); !recorded) {
      return base::fail(std::move(recorded.error()));
    }
  }
  std::optional<std::string> outgoing;
  for (const auto& brain : config.brains) {
    if (same_folder(brain.abs_path, previous)) {
      outgoing = brain.id;
      break;
    }
  }
  vault_location::remember_vault_location(folders, folder, diagnostics);
  for (const auto& brain : config.brains) vault_location::remember_vault_location(folders, brain.abs_path, diagnostics);
  if (auto written = write_corpus_config(folders, config); !written) return base::fail(std::move(written.error()));
  return outgoing;
}

base::Status carry_vault_settings(const fs::path& previous, const fs::path& next) {
  fs::path source = previous / ".velkin" / "settings.json";
  fs::path target = next / ".velkin" / "settings.json";
  std::error_code ec;
  // A missing or unreadable source also ends here as success, since having no settings to carry is
  // not an error.
  if (!fs::is_regular_file(source, ec)) return {};
  // The link itself is examined, not its target, so even a dangling link counts as present and the
  // new vault's own entry is left alone.
  if (fs::exists(fs::symlink_status(target, ec))) return {};
  fs::path dot = next / ".velkin";
  fs::create_directories(dot, ec);
  if (ec) return base::fail(fmt::format("create {}: {}", dot.string(), base::system_error_text(ec)));
  fs::copy_file(source, target, ec);
  if (ec) return base::fail(fmt::format("carry settings: {}", base::system_error_text(ec)));
  return {};
}

}  // namespace corpus
