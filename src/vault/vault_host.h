#pragma once
// What the vault-changing operations (activation, switching, refreshing,
// recovery, linking, creating and importing vaults) need of the running
// application: its folders, the open-root registry, the folder grants, the
// windows' save handshake, the folder picker, the relaunch, watchers, the web
// view's file scope, the window events, and the background work that follows
// the active vault (the remote-agent relay, the organizer, the daily brief).
//
// The shell fills one VaultHost in for the desktop application and registers
// it as a process-wide state object; tests fill one in with fakes. An empty
// member means that part of the application is not in this build: the step
// that uses it is skipped (or, for the handshake and the picker, answers as
// a build without windows would: nothing to save, nothing picked).
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "store/corpus_state.h"
#include "store/root_watchers.h"
#include "vault/folder_authorizations.h"
#include "vault/privileged_root.h"
#include "vault/registry_file.h"
#include "vault/registry_file_paths.h"

namespace vault {

inline constexpr std::string_view kVaultChangedEvent = "velkin:vault-changed";
inline constexpr std::string_view kTransitionLockPoisoned = "Librarian transition lock poisoned";

struct VaultHost {
  // The configuration and home folders (corpus.json, vault-locations.json),
  // which are also where the private folders no vault may overlap are
  // (reject_privileged_folder).
  AppFolders folders;

  // The process-wide open-root registry; null until start-up published it
  // (the operations then answer "corpus root unavailable: default" or skip).
  std::function<std::shared_ptr<store::CorpusState>()> registry;
  // The folder grants of the native picker and the Home browser.
  std::function<std::shared_ptr<vault::FolderAuthorizations>()> grants;

  // The save handshake: every open window saves before the vault changes.
  std::function<base::Status()> save_windows;
  // Restarts the application (the process exits soon after success).
  std::function<base::Status()> relaunch;
  // The native folder picker with this title, opened at `start`, parented to
  // the main window, with NativeDialogOpen raised while it shows. None when
  // cancelled; an error for an entry that is not a file-system path.
  std::function<base::Result<std::optional<std::filesystem::path>>(std::string_view title,
                                                                   const std::filesystem::path& start)>
      pick_folder;

  // Lets the web view load files from the folder and below (canonical path).
  std::function<void(const std::filesystem::path& folder)> allow_asset_root;
  // Forbids it again: the folder and everything below it (canonical path).
  std::function<void(const std::filesystem::path& folder)> forbid_asset_root;
  // Starts a watcher thread of the kind over the folder, fed by the store's
  // suppress set, that runs until the process ends; the failure is the file
  // events' sentence.
  std::function<base::Status(store::WatcherKind kind, const std::filesystem::path& folder,
                             std::shared_ptr<store::SuppressSet> suppress)>
      start_watcher;

  // Events to every window ("velkin:vault-changed") and to the windows that
  // list the vault ("velkin:corpus-changed"); both with a null payload.
  std::function<void()> emit_vault_changed;
  std::function<void()> emit_corpus_changed;

  // The remote-agent relay's stop; its failure is a poisoned-lock sentence.
  std::function<base::Status()> stop_remote_agent;
  // The organizer's transition lock, held while the active vault changes
  // ("Librarian transition lock poisoned").
  std::function<base::Result<std::unique_lock<std::mutex>>()> hold_organizer_transition;
  // Drops the organizer's queue and cycle state and asks for a new sweep.
  std::function<void()> reset_organizer;
  // Stops the daily brief's scheduler child, if one runs.
  std::function<void()> stop_brief_child;

  // Where "velkin: " lines go.
  std::ostream* diagnostics = &std::cerr;

  std::ostream& log() const { return diagnostics != nullptr ? *diagnostics : std::cerr; }
};

// VAULT_CONFIG_LOCK for one vault-changing operation. A holder that failed
// has released it already, so it is simply taken again.
inline std::unique_lock<std::mutex> take_vault_config_lock() { return std::unique_lock(vault_config_lock()); }

// The privileged-folder refusal (reject_privileged_root) with the host's
// home and configuration folders. Every operation that makes a folder the
// vault, a linked folder or a connected vault asks it before it writes
// anything, whatever host runs it: the desktop, velkin-dispatch or a test.
base::Status reject_privileged_folder(const VaultHost& host, const std::filesystem::path& folder);
// The same with the home and configuration folders given.
base::Status reject_privileged_folder(const AppFolders& folders, const std::filesystem::path& folder);

// The path canonicalised, or lexically normal when it cannot be.
std::filesystem::path canonical_or_normal(const std::filesystem::path& path);

// The canonical folder of a live grant for `path` (FolderAuthorizations),
// or the sentence that asks for the native picker when the host keeps no
// grants.
base::Result<std::filesystem::path> require_granted_folder(const VaultHost& host, const std::filesystem::path& path);

// The folder a vault command acts on: a live grant for `path` when it is
// given, else the picker's choice (titled `title`, opening at the remembered
// start), none when the user cancels or the host has no picker.
base::Result<std::optional<std::filesystem::path>> granted_or_picked_folder(const VaultHost& host,
                                                                            const std::optional<std::filesystem::path>& path,
                                                                            std::string_view title);

}  // namespace vault
