// The two registry edits answered inside the command dispatcher, and the
// vault lifecycle's registry and folder edits (registry_edits.h).
#include <algorithm>
#include <ostream>
#include <system_error>

#include <fmt/format.h>

#include "base/sys_error.h"
#include "base/unicode.h"
#include "platform/atomic_write.h"
#include "platform/link_status.h"
#include "platform/path_ops.h"
#include "store/wire_ids.h"
#include "vault/folder_detection.h"
#include "vault/registry_edits.h"
#include "vault/registry_file.h"
#include "vault/privileged_root.h"
#include "vault/registry_file_paths.h"
#include "vault/vault_host.h"
#include "vault/vault_locations.h"

namespace vault {
namespace {

// Points into config.brains, so the result is valid only until that list changes; null when no
// entry has the id.
ConnectedBrain* find_brain(CorpusConfig& config, std::string_view id) {
  auto it = std::find_if(config.brains.begin(), config.brains.end(),
                         [&](const ConnectedBrain& brain) { return brain.id == id; });
  return it == config.brains.end() ? nullptr : &*it;
}

}  // namespace

// The lock covers loading, changing and writing, so two edits cannot overwrite each other's
// result. It is taken here, so a caller must not already hold it.
base::Status set_active_brain(const AppFolders& folders, std::string_view id, std::ostream& diagnostics) {
  std::lock_guard lock(vault_config_lock());
  CorpusConfig config = load_or_migrate_config(folders, diagnostics);
  if (find_brain(config, id) == nullptr) return base::fail("no such vault");
  config.active_brain_id = std::string(id);
  return write_corpus_config(folders, config);
}

// Changes the file first and the running process second. An unknown id or a failed write returns
// before `apply`, so an open root never gets a permission that was not saved.
base::Status set_brain_perms(const AppFolders& folders, std::string_view id, vault::TavrinPerms perms,
                             const ApplyOpenRootPerms& apply, std::ostream& diagnostics) {
  std::lock_guard lock(vault_config_lock());
  CorpusConfig config = load_or_migrate_config(folders, diagnostics);
  ConnectedBrain* brain = find_brain(config, id);
  if (brain == nullptr) return base::fail("no such vault");
  brain->perms = perms;
  if (auto written = write_corpus_config(folders, config); !written) return written;
  // Runs with vault_config_lock still held, so the callback must not take that lock itself. An
  // empty callback is skipped, because calling an empty std::function throws.
  if (apply) apply(brain->id, perms == vault::TavrinPerms::ReadOnly);
  return {};
}

}  // namespace vault

// ---- the lifecycle's registry and folder edits (registry_edits.h)

namespace vault {
namespace {

namespace fs = std::filesystem;

// Drops each stored location with this contract id. A failed write goes to `diagnostics` only,
// because forget_root has already saved the registry by then and its edit stands.
void forget_location(const AppFolders& folders, const std::string& tavrin_id, std::ostream& diagnostics) {
  vault::location::VaultLocationRegistry locations = vault::location::read_registry(folders);
  auto removed = std::erase_if(locations.locations, [&](const vault::location::VaultLocationRef& ref) {
    return ref.tavrin_id == tavrin_id;
  });
  // Without a match the file is not rewritten.
  if (removed == 0) return;
  if (auto written = vault::location::write_registry(folders, locations); !written) {
    diagnostics << fmt::format("velkin: could not forget the vault location ({})", written.error()) << '\n';
  }
}

}  // namespace

// Takes no lock itself, unlike set_active_brain, so the caller must hold vault_config_lock. The id
// is looked up among linked folders and connected vaults alike, and a match in either is enough.
base::Status forget_root(const AppFolders& folders, std::string_view id, std::ostream& diagnostics) {
  CorpusConfig config = load_or_migrate_config(folders, diagnostics);
  if (id == "default") return base::fail(std::string(kForgetActiveVault));
  auto linked = std::find_if(config.folders.begin(), config.folders.end(),
                             [&](const CorpusRoot& root) { return root.id == id; });
  auto brain = std::find_if(config.brains.begin(), config.brains.end(),
                            [&](const ConnectedBrain& entry) { return entry.id == id; });
  if (linked == config.folders.end() && brain == config.brains.end()) {
    return base::fail(std::string(kNoSuchConnectedVault));
  }
  // Copied before the erase below, which invalidates `brain`. A plain linked folder has no
  // contract id, so no location is forgotten for it.
  std::optional<std::string> contract_id = brain != config.brains.end() ? brain->tavrin_id : std::nullopt;
  std::erase_if(config.folders, [&](const CorpusRoot& root) { return root.id == id; });
  std::erase_if(config.brains, [&](const ConnectedBrain& entry) { return entry.id == id; });
  // With connected vaults a and b and a marked active, forgetting a marks b; forgetting the last
  // one clears the mark. An absent mark never equals an id, so it stays absent.
  if (config.active_brain_id == id) {
    config.active_brain_id =
        config.brains.empty() ? std::nullopt : std::optional<std::string>(config.brains.front().id);
  }
  if (auto written = write_corpus_config(folders, config); !written) return written;
  // Comes after the successful write, so a registry that could not be saved keeps its vault
  // location as well.
  if (contract_id) forget_location(folders, *contract_id, diagnostics);
  return {};
}

// Both refusals come before the first change, so `config` is untouched when an error is returned.
// On success the folder has exactly one entry, placed at the end of the list.
base::Result<std::string> check_linked_library(CorpusConfig& config, ConnectedBrain record, bool make_active) {
  const fs::path folder(record.abs_path);
  if (same_folder(folder, fs::path(config.corpus.abs_path))) return base::fail(std::string(kAlreadyTheVault));
  std::string id;
  auto found = std::find_if(config.brains.begin(), config.brains.end(),
                            [&](const ConnectedBrain& entry) { return same_folder(fs::path(entry.abs_path), folder); });
  if (found != config.brains.end()) {
    if (found->tavrin_id && record.tavrin_id && *found->tavrin_id != *record.tavrin_id) {
      return base::fail(std::string(kDifferentVault));
    }
    id = found->id;
  } else if (!record.id.empty()) {
    id = record.id;
  } else {
    // The ids in use are handed over together with the label so that the new id can be chosen with
    // them in view; linked folders' ids are not among them.
    std::vector<std::string> known;
    for (const ConnectedBrain& entry : config.brains) known.push_back(entry.id);
    id = store::linked_root_id(known, record.label);
  }
  std::erase_if(config.brains,
                [&](const ConnectedBrain& entry) { return same_folder(fs::path(entry.abs_path), folder); });
  record.id = id;
  config.brains.push_back(std::move(record));
  // The mark also moves when none was set, even with `make_active` false; retarget_config_to_vault
  // relies on this when the list has just been emptied.
  if (make_active || !config.active_brain_id) config.active_brain_id = id;
  return id;
}

// Example: the vault is /a, the connected vaults are /b (active) and /c, and /b becomes the vault.
// /b leaves the list, the mark moves to /c, and /a is appended if it can be described as a
// contract vault. Without /c the mark is cleared first and then falls to /a through
// check_linked_library.
base::Result<std::optional<std::string>> retarget_config_to_vault(const AppFolders& folders,
                                                                  const fs::path& new_vault, bool adopted,
                                                                  std::ostream& diagnostics) {
  std::optional<CorpusConfig> read;
  if (auto path = config_path(folders)) read = read_config_with_backup(*path);
  // With no readable registry the new vault also stands in as the previous one, so there is no
  // candidate to keep and no id to answer.
  CorpusConfig config = read ? std::move(*read) : CorpusConfig{1, {new_vault.native(), false}, {}, {}, std::nullopt};

  const std::string previous = config.corpus.abs_path;
  std::optional<ConnectedBrain> candidate;
  if (!same_folder(fs::path(previous), new_vault)) {
    if (auto descriptor = vault::describe_vault(fs::path(previous))) {
      candidate = ConnectedBrain{"",
                                 descriptor->label,
                                 previous,
                                 descriptor->tavrin_id,
                                 descriptor->mode,
                                 descriptor->read_only ? vault::TavrinPerms::ReadOnly
                                                       : vault::TavrinPerms::ChatsInbox};
    }
  }
  // Decided before the entries are erased, because afterwards the marked entry can no longer be
  // compared with the new vault.
  bool active_becomes_vault = false;
  if (config.active_brain_id) {
    for (const ConnectedBrain& entry : config.brains) {
      if (entry.id == *config.active_brain_id && same_folder(fs::path(entry.abs_path), new_vault)) {
        active_becomes_vault = true;
      }
    }
  }
  std::erase_if(config.brains,
                [&](const ConnectedBrain& entry) { return same_folder(fs::path(entry.abs_path), new_vault); });
  std::erase_if(config.folders,
                [&](const CorpusRoot& root) { return same_folder(fs::path(root.abs_path), new_vault); });
  if (active_becomes_vault) {
    config.active_brain_id =
        config.brains.empty() ? std::nullopt : std::optional<std::string>(config.brains.front().id);
  }
  // Set before the previous vault is recorded, since check_linked_library refuses the folder that
  // config.corpus names.
  config.corpus = CorpusRef{new_vault.native(), adopted};
  if (candidate) {
    if (auto recorded = check_linked_library(config, std::move(*candidate), false); !recorded) {
      return base::fail(recorded.error());
    }
  }
  // Searched by folder and not taken from check_linked_library, so a previous vault that was
  // already connected is found even when it could not be described. If the vault stays the same
  // folder, its entries were erased above and the answer is none.
  std::optional<std::string> previous_id;
  for (const ConnectedBrain& entry : config.brains) {
    if (same_folder(fs::path(entry.abs_path), fs::path(previous))) {
      previous_id = entry.id;
      break;
    }
  }
  vault::location::remember_vault_location(folders, new_vault, diagnostics);
  // The previous vault is in this list by now if it was kept, so its location is remembered along
  // with the others.
  for (const ConnectedBrain& entry : config.brains) {
    vault::location::remember_vault_location(folders, fs::path(entry.abs_path), diagnostics);
  }
  if (auto written = write_corpus_config(folders, config); !written) return base::fail(written.error());
  return previous_id;
}

// Runs all its checks before the first rename: the new folder's place, its contents, and then name
// clashes. Entries are moved one by one, and a failure starts moving the earlier ones back.
base::Status move_vault_contents(const fs::path& current, const fs::path& next,
                                 platform::files::FileSystem& file_system) {
  // Has to precede the test below, because path_is_within counts equal folders as inside and would
  // turn a move onto itself into an error.
  if (current.lexically_normal() == next.lexically_normal()) return {};
  // Compared as the folders really are, so a link to a place inside the
  // vault counts as inside.
  if (path_is_within(canonical_or_normal(next), canonical_or_normal(current))) {
    return base::fail(std::string(kMoveInsideVault));
  }
  std::error_code ec;
  std::vector<std::string> already_there;
  if (platform::files::exists_no_follow(next, ec)) {
    // Only a folder that cannot be listed at all is an error here; a listing
    // cut short is judged on the names it gave.
    const std::vector<fs::directory_entry> present = platform::files::folder_entries(next, ec);
    if (ec && present.empty()) return base::fail(base::system_error_text(ec));
    for (const fs::directory_entry& entry : present) {
      std::string name = entry.path().filename().native();
      // An entry such as .git is tolerated here, while notes.md refuses the folder. A hidden name
      // that is not valid UTF-8 is refused as well.
      if (!name.starts_with('.') || !base::is_valid_utf8(name)) return base::fail(std::string(kMoveNeedsEmptyFolder));
      already_there.push_back(std::move(name));
    }
  } else {
    platform::files::create_directories(next, ec);
    if (ec) return base::fail(base::system_error_text(ec));
  }
  // The names are collected before anything is renamed, so the listing is not read while its
  // folder changes. Any listing error stops the move here, even with some names read, because
  // entries missing from the list would stay behind.
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : platform::files::folder_entries(current, ec)) {
    names.push_back(entry.path().filename().native());
  }
  if (ec) return base::fail(base::system_error_text(ec));
  // A hidden entry both folders hold (.git, .gitignore) would be replaced
  // by the move: the new folder is not empty enough after all.
  for (const std::string& name : names) {
    if (std::find(already_there.begin(), already_there.end(), name) != already_there.end()) {
      return base::fail(std::string(kMoveNeedsEmptyFolder));
    }
  }
  std::vector<std::string> moved;
  for (const std::string& name : names) {
    // Does not replace an existing target, which covers an entry that appears in the new folder
    // after the check above.
    auto renamed = platform::files::rename_noreplace(current / name, next / name, file_system);
    std::string failure;
    if (!renamed) {
      failure = renamed.error();
    } else if (*renamed == platform::files::RenameOutcome::target_exists) {
      // An existing target is reported as an outcome and not as an error, so it is given the
      // system's text here to take the same failure path.
      failure = base::system_error_text(EEXIST);
    }
    if (failure.empty()) {
      moved.push_back(name);
      continue;
    }
    // Put back what already moved, newest first, so the vault stays whole.
    for (auto back = moved.rbegin(); back != moved.rend(); ++back) {
      (void)platform::files::rename_noreplace(next / *back, current / *back, file_system);
    }
    // File names are raw bytes on disk, so the name is made valid UTF-8 for the message only; the
    // renames use the original bytes.
    return base::fail(fmt::format("couldn't move {}: {}", base::to_valid_utf8(name), failure));
  }
  return {};
}

}  // namespace vault
