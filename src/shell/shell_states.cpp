/*
 * Creates the application's shared state objects and hands them to a registry that is keyed by
 * type. A small helper remembers the first refusal and turns the remaining registrations into
 * no-ops, so the list needs a single check at its end. The objects that take a clock all receive
 * the same one, either from the options or the real one.
 */
#include "shell/shell_states.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "agents/running_children.h"
#include "shell/global_chords.h"
#include "shell/pasteboard_grants.h"
#include "shell/quit_flush.h"
#include "shell/window_states.h"
#include "store/import_authorizations.h"
#include "vault/folder_authorizations.h"
#include "vault/privileged_root.h"

namespace shell {
namespace {

// Registers in order and stops at the first type already registered.
class Registrar {
 public:
  explicit Registrar(commands::StateRegistry& states) : states_(states) {}

  // T must be named by the caller, because the registry distinguishes objects by type; `name`
  // serves only the error sentence. If the third call is refused, the first two objects stay
  // registered and those from the fourth on are not even constructed.
  template <class T, class... A>
  void add(std::string_view name, A&&... args) {
    if (!status_) return;
    // The object is built before the registry answers, so T's constructor runs even for a type
    // that is then refused.
    if (!states_.add<T>(std::make_shared<T>(std::forward<A>(args)...))) {
      status_ = base::fail("state object `" + std::string(name) + "` is already registered");
    }
  }

  base::Status status() const { return status_; }

 private:
  commands::StateRegistry& states_;
  base::Status status_;
};

}  // namespace

base::Status register_shell_states(commands::StateRegistry& states, const ShellStateOptions& options) {
  base::Clock& clock = options.clock ? *options.clock : base::real_clock();
  // Naming PlacesSource in the second arm wraps the plain function, giving both arms the same
  // type. The caller's options are copied from, not changed.
  auto places = options.places ? options.places : vault::browser::VaultBrowserState::PlacesSource(
                                                      vault::current_privileged_places);
  Registrar registrar(states);
  registrar.add<GlobalChords>("GlobalChords");
  registrar.add<LastBlurHide>("LastBlurHide", clock);
  registrar.add<NativeDialogOpen>("NativeDialogOpen");
  registrar.add<LastPanelSummon>("LastPanelSummon", clock);
  registrar.add<HideOnBlur>("HideOnBlur");
  registrar.add<CaptureReturn>("CaptureReturn");
  registrar.add<quick_window::QuickPlaced>("quick_window::QuickPlaced");
  registrar.add<quick_window::QuickReturn>("quick_window::QuickReturn", clock, options.start_thread);
  registrar.add<QuitFlush>("QuitFlush");
  registrar.add<store::ImportAuthorizations>("store::ImportAuthorizations", clock);
  registrar.add<shell::pasteboard::PasteboardGrants>("shell::pasteboard::PasteboardGrants");
  registrar.add<vault::FolderAuthorizations>("vault::FolderAuthorizations", clock);
  registrar.add<vault::browser::VaultBrowserState>("vault::browser::VaultBrowserState", std::move(places));
  registrar.add<agents::ProviderState>("agents::ProviderState");
  // models::LocalModelState: added with the on-device models.
  // models::compute::ComputeState: added with the on-device compute queue.
  // workspace::remote_agent::RemoteAgentState: by install_app_states, beside the keyring
  // it reads.
  return registrar.status();
}

}  // namespace shell
