#include "shell/setup.h"

#include <fmt/format.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <utility>

#include "platform/environment.h"
#include "shell/app_states.h"
#include "shell/windows.h"
#include "shell/startup_roots.h"
#include "store/corpus_state.h"

namespace shell {
namespace fs = std::filesystem;

namespace {

bool debug_drops_enabled(const SetupEnvironment& environment) {
  auto value = platform::read_env(environment.getenv, kDebugDropsVariable);
  return value && *value == "1";
}

void register_default_shortcuts(const SetupServices& services, std::ostream& diagnostics) {
  if (!services.register_global_shortcut) return;
  // The defaults are registered whatever the slots hold at this moment.
  for (const DefaultShortcut& shortcut : kDefaultShortcuts) {
    auto registered = services.register_global_shortcut(shortcut.accelerator);
    if (registered) continue;
    diagnostics << fmt::format("velkin: global shortcut {} unavailable ({}) — rebind it in Settings\n",
                               shortcut.accelerator, registered.error());
    if (services.clear_shortcut_slot) services.clear_shortcut_slot(shortcut.action);
  }
}

}  // namespace

store::WatcherServices startup_watcher_services(Desktop& desktop, const SetupServices& services) {
  store::WatcherServices watcher;
  watcher.emit_corpus_changed = [&desktop] { emit_corpus_changed(desktop); };
  watcher.recover_removed_active_vault = services.recover_removed_active_vault;
  watcher.active_root_path = [&desktop]() -> base::Result<fs::path> {
    auto roots = desktop.states().find<store::CorpusState>();
    if (!roots) return base::fail("the vault registry is not registered yet");
    return roots->default_root_path();
  };
  watcher.enqueue_changes = services.enqueue_organizer_changes;
  return watcher;
}

base::Status setup_hook(Desktop& desktop, const SetupServices& services, const SetupEnvironment& environment,
                        std::ostream& diagnostics) {
  commands::StateRegistry& states = desktop.states();

  // 1. Drop-target diagnostics.
  if (services.dump_drop_targets && debug_drops_enabled(environment) && desktop.window_exists(kMainWindow)) {
    services.dump_drop_targets(desktop);
  }
  // 2. Menu-bar presence.
  if (services.set_accessory_activation_policy) services.set_accessory_activation_policy(desktop);
  // 3. Vault folders moved while the application was not running.
  vault::location::repair_moved_locations(environment.folders, diagnostics, environment.resolve_bookmark);
  // 4. Brief supervisor.
  if (services.register_brief_supervisor) services.register_brief_supervisor(states);
  // 5. The registry, private until step 7, and the organizer's handle.
  auto registry = std::make_shared<store::CorpusState>();
  if (services.create_organizer_handle) services.create_organizer_handle();
  // 6. Vault roots. Their watchers run from here on and must not assume the
  //    registry is published.
  auto watchers = std::make_shared<store::RootWatchers>(startup_watcher_services(desktop, services),
                                                         environment.watch_source, environment.watcher_options);
  open_startup_roots(desktop, environment.folders, *registry, *watchers, diagnostics);
  // 7. Registry published; the watchers live as long as the process's state.
  //    The roots' first walks run meanwhile, not holding up the windows.
  states.add<StartupWarmup>(std::make_shared<StartupWarmup>(registry, diagnostics));
  install_vault_registry(states, std::move(registry));
  states.add<store::RootWatchers>(std::move(watchers));
  // 8. Compute queue listener.
  if (services.install_compute_listener) services.install_compute_listener(desktop);
  // 9, 10. Organizer.
  if (services.register_organizer_state) services.register_organizer_state(states);
  if (services.spawn_organizer) services.spawn_organizer(desktop);
  // 11, 12. Links while running, then those the process was launched with.
  if (services.handle_deep_link) {
    if (services.subscribe_deep_links) {
      services.subscribe_deep_links(
          [&desktop, handle = services.handle_deep_link](const std::vector<std::string>& urls) {
            for (const std::string& url : urls) handle(desktop, url);
          });
    }
    if (services.launch_deep_links) {
      if (auto urls = services.launch_deep_links()) {
        for (const std::string& url : *urls) services.handle_deep_link(desktop, url);
      }
    }
  }
  // 13. Global shortcuts.
  register_default_shortcuts(services, diagnostics);
  // 14, 15. Tray icon and application menu: without them there is no safe
  // way to quit, so their failure ends start-up.
  if (services.install_tray_icon) {
    if (auto installed = services.install_tray_icon(desktop); !installed) return installed;
  }
  if (services.install_app_menu) {
    if (auto installed = services.install_app_menu(desktop); !installed) return installed;
  }
  // 16.
  return {};
}

base::Status setup_hook(Desktop& desktop, const SetupServices& services) {
  return setup_hook(desktop, services, SetupEnvironment{}, std::cerr);
}

}  // namespace shell
