#pragma once
// The process-wide state objects the commands look up by type, registered
// once at start-up: the same for the desktop application and for the
// developer tool that runs one command without windows.
#include <filesystem>
#include <memory>
#include <optional>

#include "base/result.h"
#include "commands/state_registry.h"
#include "store/corpus_state.h"

namespace shell {

struct AppStateOptions {
  // The application's configuration folder; the platform's when none.
  std::optional<std::filesystem::path> config_dir;
  // The folder open as the root "default", which the registry the contract
  // commands read then names as the vault; none keeps the registry's own.
  std::optional<std::filesystem::path> active_vault;
};

// Registers the shell's state objects (register_shell_states, with the Home
// browser's places under the configuration folder given), then the launcher,
// the keyring (platform::SecretStore), the remote-agent relay's state (its
// pairing read from that keyring), the vault registry `roots`
// (install_vault_registry; a null one leaves that to the start-up setup,
// which opens the roots), the contract environment and the model locality
// of the on-device chat models (organizer::chat::model_is_local), the compute queue
// (models::compute::ComputeState) and the model downloads (models::LocalModelState).
// Fails as register_shell_states does when one of its types is already
// registered.
base::Status install_app_states(commands::StateRegistry& states, const AppStateOptions& options,
                                std::shared_ptr<store::CorpusState> roots);

// Registers `roots` as the process-wide vault registry. A registry already
// registered is kept and `roots` dropped (false), as is a null one.
bool install_vault_registry(commands::StateRegistry& states, std::shared_ptr<store::CorpusState> roots);

}  // namespace shell
