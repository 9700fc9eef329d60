// velkin-dispatch: a developer tool that runs one command of the web front
// end by name, without windows, and prints its reply. It makes every
// command testable from a shell:
//
//   velkin-dispatch [--config DIR] [--home DIR] [--vault DIR] [--pick DIR] [--window LABEL] COMMAND [ARGS]
//
// --vault opens DIR (an existing folder) as the active vault, the root
// "default", the way the application opens its vault at start-up (a plain
// folder gets its lane folders), so that the commands that work on open
// roots reach it; the registry the contract commands read then names DIR
// as the vault. Without --vault no root is open.
//
// --pick DIR stands for the user's choice in the native folder picker: the
// picker answers DIR, and DIR holds a grant as a folder picked a moment
// before, so the lifecycle commands that act on a picked folder (creating,
// choosing, linking, connecting, importing) run from a shell. Nothing else
// is lifted: each operation still refuses what it refuses in the
// application (a privileged folder, say).
//
// ARGS is a JSON object ("-" reads it from standard input; none means {}).
// The reply goes to standard output as compact JSON on one line: the value,
// or the failure sentence as a JSON string. Events and channel messages the
// command sent are written to standard error, one per line, as
// "event <window|*> <topic> <payload>" or "channel <reference> <message>".
// Exit status: 0 for a value, 1 for a failure sentence, 2 for a usage error
// or a --vault that cannot be opened.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <stdlib.h>

#include "base/strict_json.h"
#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "commands/recording_host.h"
#include "models/compute_queue.h"
#include "organizer/organizer_state.h"
#include "shell/app_states.h"
#include "shell/local_queue_event.h"
#include "platform/app_dirs.h"
#include "store/corpus_state.h"
#include "store/root_watchers.h"
#include "vault/folder_authorizations.h"
#include "vault/open_store.h"
#include "vault/vault_host.h"

namespace {

constexpr std::string_view kUsage =
    "usage: velkin-dispatch [--config DIR] [--home DIR] [--vault DIR] [--pick DIR] [--window LABEL] COMMAND "
    "[ARGS_JSON | -]\n";

struct Options {
  std::optional<std::filesystem::path> config_dir;  // the application's configuration folder
  std::optional<std::filesystem::path> vault;       // opened as the active vault
  std::optional<std::filesystem::path> picked;      // the folder picker's answer, granted
  std::string window = "main";
  std::string command;
  std::optional<std::string> args_text;
};

int usage_error(std::string_view message) {
  std::cerr << "velkin-dispatch: " << message << '\n' << kUsage;
  return 2;
}

// Opens --vault as the root "default"; its folder, or the failure sentence.
base::Result<std::optional<std::filesystem::path>> open_vault(store::CorpusState& roots, const Options& options) {
  if (!options.vault) return std::optional<std::filesystem::path>();
  std::error_code ec;
  if (!std::filesystem::is_directory(*options.vault, ec)) {
    return base::fail("--vault " + options.vault->string() + ": not a folder");
  }
  auto store = vault::open_store(*options.vault, false);
  if (!store) return base::fail("--vault " + options.vault->string() + ": " + store.error());
  std::filesystem::path folder = store->root();
  if (auto inserted = roots.insert(store::kDefaultRootId, std::move(*store)); !inserted) {
    return base::fail("--vault " + options.vault->string() + ": " + inserted.error());
  }
  return std::optional<std::filesystem::path>(folder);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  int i = 1;
  for (; i < argc; ++i) {
    std::string_view flag = argv[i];
    if (flag == "-h" || flag == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (flag.size() < 2 || flag.substr(0, 2) != "--") break;
    if (i + 1 >= argc) return usage_error(std::string(flag) + " needs a value");
    std::string value = argv[++i];
    if (flag == "--config") {
      options.config_dir = std::filesystem::absolute(value);
    } else if (flag == "--home") {
      ::setenv("HOME", std::filesystem::absolute(value).c_str(), 1);
    } else if (flag == "--vault") {
      options.vault = std::filesystem::absolute(value);
    } else if (flag == "--pick") {
      options.picked = std::filesystem::absolute(value);
    } else if (flag == "--window") {
      options.window = value;
    } else {
      return usage_error("unknown option " + std::string(flag));
    }
  }
  if (i >= argc) return usage_error("no command given");
  options.command = argv[i++];
  if (i < argc) options.args_text = argv[i++];
  if (i < argc) return usage_error("more than one argument object given");

  if (options.args_text && *options.args_text == "-") {
    options.args_text = std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  commands::Args args;
  if (options.args_text) {
    auto parsed = base::parse_strict_ordered(*options.args_text);
    if (!parsed) return usage_error("arguments are not JSON: " + parsed.error());
    if (!parsed->is_object() && !parsed->is_null()) return usage_error("arguments must be a JSON object");
    args = commands::Args(std::move(*parsed));
  }

  auto roots = std::make_shared<store::CorpusState>();
  auto vault = open_vault(*roots, options);
  if (!vault) {
    std::cerr << "velkin-dispatch: " << vault.error() << '\n';
    return 2;
  }
  commands::RecordingHost host(options.config_dir);
  base::Status installed =
      shell::install_app_states(host.states(), shell::AppStateOptions{options.config_dir, *vault}, std::move(roots));
  if (!installed) {
    std::cerr << "velkin-dispatch: " << installed.error() << '\n';
    return 2;
  }
  // The organizer's handle, as the application's start-up registers it; the
  // commands that nudge the organizer need it.
  host.states().emplace<organizer::OrganizerState>();
  // The vault-changing commands reach the registry through a vault host; this
  // tool has no windows to save, no web view and nothing to restart. Its
  // events are recorded with the others and printed below.
  auto vaults = std::make_shared<vault::VaultHost>();
  vaults->folders = vault::current_app_folders();
  if (auto config = host.config_dir()) vaults->folders.config = *config;
  vaults->registry = [&host] { return host.states().find<store::CorpusState>(); };
  vaults->grants = [&host] { return host.states().find<vault::FolderAuthorizations>(); };
  vaults->pick_folder = [&host](std::string_view title, const std::filesystem::path& start) {
    return host.pick_folder(title, start);
  };
  vaults->emit_vault_changed = [&host] { host.emit_all(vault::kVaultChangedEvent, base::OrderedJson(nullptr)); };
  vaults->emit_corpus_changed = [&host] {
    for (std::string_view window : {"main", "chat"}) {
      host.emit_to(window, store::kCorpusChangedEvent, base::OrderedJson(nullptr));
    }
  };
  host.states().add<vault::VaultHost>(vaults);
  if (options.picked) {
    host.set_picked_folder(std::optional<std::filesystem::path>(*options.picked));
    if (auto grants = host.states().find<vault::FolderAuthorizations>()) {
      if (auto granted = grants->authorize(*options.picked); !granted) {
        std::cerr << "velkin-dispatch: --pick " << options.picked->string() << ": " << granted.error() << '\n';
        return 2;
      }
    }
  }
  // The compute queue's changes are recorded as the application's listener
  // would emit them to its two windows.
  if (auto queue = host.states().find<models::compute::ComputeState>()) {
    queue->shared()->set_listener([&host](const base::OrderedJson& status) {
      host.emit_to("main", shell::kLocalQueueEvent, status);
      host.emit_to("chat", shell::kLocalQueueEvent, status);
    });
  }
  commands::CommandTable table = commands::build_command_table();
  commands::Dispatcher dispatcher(host, table);

  commands::Reply reply = dispatcher.dispatch_and_wait(options.command, std::move(args), options.window);

  for (const auto& message : host.messages()) {
    if (message.topic.empty()) {
      std::cerr << "channel " << message.target << ' ' << message.payload.dump() << '\n';
    } else {
      std::cerr << "event " << message.target << ' ' << message.topic << ' ' << message.payload.dump() << '\n';
    }
  }
  std::cout << commands::reply_text(reply) << '\n';
  std::cout.flush();
  std::cerr.flush();
  // One command and out: the open vault's walk and indexes are given back
  // by the exit as a whole rather than freed record by record (work still
  // running on the shared pool is abandoned either way).
  std::fflush(nullptr);
  std::_Exit(reply ? 0 : 1);
}
