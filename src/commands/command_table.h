#pragma once
// The handlers the dispatcher can reach, by command name. Each family of
// commands registers its handlers with one function in its own file
// (commands_<family>.cpp); build_command_table() calls them all, so the
// commands answered by this build are listed in one place.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_kind.h"
#include "commands/handler.h"

namespace commands {

class CommandTable {
 public:
  struct Entry {
    CommandKind kind;
    Handler handler;
    // Async only: the reply when the work ends abnormally; "{}" is replaced
    // by a description of the failure.
    std::string worker_failure;
  };

  // Registers a command of the catalogue (command_catalogue.h), which alone
  // says how it runs. An asynchronous command names its worker-failure
  // sentence, for example "corpus search worker failed ({})"; the others
  // name none. A name the catalogue does not list, or a sentence given to
  // the wrong kind, is recorded in `misregistered()` (a correct table has
  // none) and the name is not answered.
  void add(std::string_view name, Handler handler);
  void add(std::string_view name, std::string worker_failure, Handler handler);

  // Registration with the kind stated here, for commands outside the
  // catalogue (tests' own commands).
  void add_sync(std::string_view name, Handler handler);
  void add_inline(std::string_view name, Handler handler);
  void add_async(std::string_view name, std::string worker_failure, Handler handler);

  // Exact, case-sensitive lookup; nullptr for a name without a handler.
  const Entry* find(std::string_view name) const;

  std::vector<std::string_view> names() const;
  std::size_t size() const { return entries_.size(); }
  // Names registered more than once (the first registration stays); a
  // correct table has none.
  const std::vector<std::string>& duplicates() const { return duplicates_; }
  const std::vector<std::string>& misregistered() const { return misregistered_; }

 private:
  void add(std::string_view name, Entry entry);

  std::map<std::string, Entry, std::less<>> entries_;
  std::vector<std::string> duplicates_;
  std::vector<std::string> misregistered_;
};

// The table of every command whose body this build has.
CommandTable build_command_table();

// One registration function per family, called by build_command_table().
// The short commands the dispatcher answers itself, those without a window
// (summon and set_app_icon are the shell's: shell/inline_commands.h).
void register_inline_commands(CommandTable& table);
void register_app_settings_commands(CommandTable& table);  // app_settings_read, app_settings_write
void register_secret_commands(CommandTable& table);        // secret_store, secret_exists, secret_delete
void register_contract_note_commands(CommandTable& table);  // tavrin_write_note
void register_contract_commands(CommandTable& table);       // the other tavrin_ commands
void register_vault_browser_commands(CommandTable& table);
// corpus_inspect_folder, tavrin_pick_folder, tavrin_validate
void register_vault_setup_commands(CommandTable& table);
// The vault family (commands_vault_*.cpp).
void register_vault_note_commands(CommandTable& table);
void register_vault_listing_commands(CommandTable& table);
void register_vault_meta_commands(CommandTable& table);
void register_vault_file_commands(CommandTable& table);  // managed files, opening, importing, PDF copies, images
void register_vault_move_commands(CommandTable& table);  // move, delete, discard, purge, renames
// corpus_add_folder, corpus_choose_folder, corpus_connect_brain, corpus_switch_vault,
// corpus_refresh_vault, corpus_refresh_active_vault, corpus_init_tavrin, corpus_import_vault_copy
void register_vault_lifecycle_commands(CommandTable& table);
void register_vault_ai_commands(CommandTable& table);
void register_vault_filing_commands(CommandTable& table);
// Main tree, views, settings slots, overview, boards and folders.
void register_vault_view_commands(CommandTable& table);
// corpus_list_config, corpus_status, corpus_forget_brain, corpus_forget_folder,
// corpus_seed_welcome.
void register_vault_list_commands(CommandTable& table);
void register_web_commands(CommandTable& table);  // web_fetch, web_search
void register_document_commands(CommandTable& table);  // corpus_convert_document
void register_agent_detect_commands(CommandTable& table);  // cli_detect
void register_agent_model_commands(CommandTable& table);   // cli_models
void register_antigravity_commands(CommandTable& table);   // antigravity_manage
// remote_agent_pair, _start, _status, _stop, _unpair (commands_agent_setup.cpp).
void register_remote_agent_commands(CommandTable& table);
// workspace_take_open_request (commands_open_requests.cpp).
void register_open_request_commands(CommandTable& table);
// cli_complete, cli_cancel.
void register_agent_run_commands(CommandTable& table);
// local_queue_*, local_model_* and system_profile (commands_models.cpp).
void register_model_commands(CommandTable& table);
// The sixteen orlet_ commands (commands_brief.cpp).
void register_brief_commands(CommandTable& table);
// The eight organizer_ commands (commands_organizer.cpp).
void register_organizer_commands(CommandTable& table);
// chat_models, chat_messages, chat_messages_stream, generate_image (commands_chat.cpp).
void register_chat_commands(CommandTable& table);
void register_usage_commands(CommandTable& table);  // model_usage

}  // namespace commands
