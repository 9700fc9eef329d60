#pragma once
// The one-time setup of the desktop application. The desktop runs it once on
// its main thread when the event loop is ready: after the process-wide state
// objects are registered and the windows exist, before the first command of
// the web front end is served. It wires the native core together, in this
// order:
//   1. the drop-target diagnostics, when VELKIN_DEBUG_DROPS is exactly "1"
//      and the window "main" exists;
//   2. the accessory activation policy (no Dock or task-bar entry);
//   3. the repair of moved vault locations (vault/location_repair.h);
//   4. the brief supervisor registered, idle;
//   5. an empty vault registry (default root "default") and the organizer's
//      handle created;
//   6. every start-up root opened, watched and inserted (startup_roots.h);
//   7. the registry published as store::CorpusState (and the watchers, as
//      store::RootWatchers, kept alive with it);
//   8. the compute queue's status listener;
//   9. the organizer's state registered;
//  10. the organizer worker started for the root "default";
//  11. the velkin:// links handed over while the application runs;
//  12. the links the process was launched with;
//  13. the five default global shortcuts;
//  14. the tray icon;
//  15. the application menu with saving Quit and close items;
//  16. success.
// Only steps 14 and 15 can fail the setup, which the desktop then treats as
// fatal; every other problem is one "velkin: " line on `diagnostics` and
// start-up goes on without that piece.
//
// The subsystems that are not part of this shell's logic are reached through
// SetupServices. An empty member means that subsystem is not in this build:
// its step is skipped silently.
#include <array>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "commands/state_registry.h"
#include "shell/desktop.h"
#include "store/root_watchers.h"
#include "vault/location_repair.h"
#include "vault/registry_file.h"

namespace shell {

// A default global shortcut: the accelerator registered at start-up and the
// GlobalChords action it summons.
struct DefaultShortcut {
  std::string_view accelerator;
  std::string_view action;
};

// In registration order.
inline constexpr std::array<DefaultShortcut, 5> kDefaultShortcuts{{
    {"Alt+Space", "app.toggleWindow"},
    {"Alt+C", "capture.summon"},
    {"Alt+Q", "quick.summon"},
    {"Alt+A", "chat.summon"},
    {"Alt+F", "palette.summon"},
}};

inline constexpr std::string_view kDebugDropsVariable = "VELKIN_DEBUG_DROPS";

struct SetupServices {
  // 1. Starts the dump of the main window's drop targets on a thread of its
  //    own (native drag and drop's debug log).
  std::function<void(Desktop&)> dump_drop_targets;
  // 2. Sets the accessory activation policy: no Dock icon until
  //    set_dock_visible shows one.
  std::function<void(Desktop&)> set_accessory_activation_policy;
  // 4. Registers the brief supervisor (brief::routines::OrletSupervisor), idle.
  std::function<void(commands::StateRegistry&)> register_brief_supervisor;
  // 5. Creates the organizer's shared handle.
  std::function<void()> create_organizer_handle;
  //    What every root's watcher hands the changed paths of the active vault
  //    to: the organizer's queue, through the handle.
  std::function<void(const std::filesystem::path& root, const std::vector<std::filesystem::path>& paths)>
      enqueue_organizer_changes;
  //    Given the active vault's watcher's folder after each batch; true when
  //    the folder had vanished and the application recovered (the batch is
  //    then done).
  std::function<bool(const std::filesystem::path& root)> recover_removed_active_vault;
  // 8. Installs the compute queue's status listener (velkin:local-queue to
  //    "main" and "chat"); a poisoned listener slot is skipped silently.
  std::function<void(Desktop&)> install_compute_listener;
  // 9. Registers the organizer handle as organizer::OrganizerState.
  std::function<void(commands::StateRegistry&)> register_organizer_state;
  // 10. Starts the organizer worker for the root "default".
  std::function<void(Desktop&)> spawn_organizer;
  // 11, 12. Acts on one velkin:// link; reports nothing back. Without it no
  //    link is listened for.
  std::function<void(Desktop&, std::string_view url)> handle_deep_link;
  //    Subscribes to the links handed to the running application; the
  //    callback gets each notification's list of links.
  std::function<void(std::function<void(const std::vector<std::string>& urls)> on_urls)> subscribe_deep_links;
  //    The links the process was launched with; none when there are none or
  //    the service failed.
  std::function<std::optional<std::vector<std::string>>()> launch_deep_links;
  // 13. Registers one accelerator with the global-shortcut service; the
  //    failure is the service's sentence.
  std::function<base::Status(std::string_view accelerator)> register_global_shortcut;
  //    Empties an action's GlobalChords slot (under the slot's lock) after
  //    its shortcut could not be registered.
  std::function<void(std::string_view action)> clear_shortcut_slot;
  // 14. Builds and shows the tray icon; the failure ends the setup.
  std::function<base::Status(Desktop&)> install_tray_icon;
  // 15. Replaces the application menu's Quit and close items by saving ones;
  //    the failure ends the setup.
  std::function<base::Status(Desktop&)> install_app_menu;
};

// What the setup reads of the process, so tests can give their own.
struct SetupEnvironment {
  // The configuration and home folders.
  vault::AppFolders folders = vault::current_app_folders();
  // An environment variable's value; none when unset. Empty: the process's.
  std::function<std::optional<std::string>(std::string_view name)> getenv;
  // The file-event source of each root's watcher, and the watchers' timing.
  store::RootWatchers::SourceFactory watch_source = platform::make_inotify_source;
  store::WatcherOptions watcher_options;
  // How remembered vault locations are followed (step 3).
  vault::location::BookmarkResolver resolve_bookmark = vault::location::default_bookmark_resolver();
};

// The watchers' side of the application: emit_corpus_changed to the windows,
// the organizer's queue and the recovery from `services`, and the active
// root's folder from the registered store::CorpusState (an error until step
// 7, which only keeps the batch from the organizer).
store::WatcherServices startup_watcher_services(Desktop& desktop, const SetupServices& services);

// Runs steps 1 to 16. Fails only with the sentence of the tray icon or the
// application menu. The watchers started here report to `desktop`, which must
// outlive them (store::RootWatchers::stop_all ends them).
base::Status setup_hook(Desktop& desktop, const SetupServices& services, const SetupEnvironment& environment,
                        std::ostream& diagnostics);

// The process's environment, diagnostics on standard error.
base::Status setup_hook(Desktop& desktop, const SetupServices& services);

}  // namespace shell
