/*
 * Fills the state registry in one pass, starting with the one step whose failure is reported. The
 * options are copied into the callbacks stored there, so the registered objects do not depend on
 * the caller's options staying alive. The vault registry has its own function because start-up may
 * supply it later than the rest.
 */
#include "shell/app_states.h"

#include <string>
#include <utility>

#include "commands/contract_env.h"
#include "commands/model_locality.h"
#include "commands/note_pdf_exporter.h"
#include "models/compute_queue.h"
#include "models/model_install.h"
#include "organizer/chat_models.h"
#include "platform/launcher.h"
#include "platform/secret_store.h"
#include "shell/shell_states.h"
#include "vault/privileged_root.h"
#include "vault/registry_file.h"
#include "workspace/remote_agent_state.h"

namespace shell {
namespace {

// The registry the contract commands read: corpus.json of the configuration
// folder, with the vault replaced by the one open as "default" when given.
vault::ContractEnv contract_env(const AppStateOptions& options) {
  vault::AppFolders folders = vault::current_app_folders();
  // An override replaces just the configuration folder; the other folders stay the platform's.
  if (options.config_dir) folders.config = options.config_dir;
  vault::ContractEnv env = commands::app_contract_env(folders);
  if (options.active_vault) {
    // The init-capture copies the old loader before the assignment replaces it, so the new loader
    // calls the old one and not itself. The registry is thus loaded afresh on each call, and only
    // its `corpus` field is overridden.
    env.load_registry = [load = env.load_registry, vault = options.active_vault->string()] {
      vault::CorpusConfig config = load();
      config.corpus = vault::CorpusRef{vault, false};
      return config;
    };
  }
  return env;
}

}  // namespace

base::Status install_app_states(commands::StateRegistry& states, const AppStateOptions& options,
                                std::shared_ptr<store::CorpusState> roots) {
  std::optional<std::filesystem::path> config_dir = options.config_dir;
  ShellStateOptions shell_options;
  // The places are worked out when the callback runs, not now; it captures a copy of the folder
  // because `options` is only borrowed.
  shell_options.places = [config_dir] {
    vault::PrivilegedPlaces places = vault::current_privileged_places();
    if (config_dir) places.config_dir = config_dir;
    return places;
  };
  // This comes first so that a type clash returns before any of the registrations below is made.
  if (auto registered = register_shell_states(states, shell_options); !registered) return registered;
  states.add_unowned<platform::Launcher>(platform::system_launcher());
  states.add_unowned<platform::SecretStore>(platform::system_secret_store());
  states.emplace<workspace::remote_agent::RemoteAgentState>(platform::system_secret_store());
  // The result is dropped on purpose: a null `roots`, or a registry that is already present, is no
  // error here.
  install_vault_registry(states, std::move(roots));
  states.emplace<vault::ContractEnv>(contract_env(options));
  states.emplace<commands::ModelLocality>(
      commands::ModelLocality{[](std::string_view model_id, std::string_view endpoint) {
        return organizer::chat::model_is_local(model_id, endpoint);
      }});
  // The compute queue (its status listener is installed by the start-up
  // setup) and the table of running model downloads.
  states.emplace<models::compute::ComputeState>();
  states.emplace<models::LocalModelState>();
  // Notes printed to PDF (corpus_export_note_pdf).
  states.add<commands::NotePdfRenderer>(commands::note_pdf_renderer());
  return {};
}

bool install_vault_registry(commands::StateRegistry& states, std::shared_ptr<store::CorpusState> roots) {
  return states.add<store::CorpusState>(std::move(roots));
}

}  // namespace shell
