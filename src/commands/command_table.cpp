/*
 * Builds the map from command name to handler and answers lookups in it. The two public add()
 * overloads take a command's kind from the catalogue and accept a worker-failure sentence for an
 * asynchronous command and for no other; add_sync, add_inline and add_async skip the catalogue.
 * Every entry is stored through the private add(). Refused and repeated names are recorded rather
 * than returned to the caller, so misregistered() and duplicates() have to be read once
 * build_command_table() has run.
 */
#include "commands/command_table.h"

#include "commands/command_catalogue.h"

namespace commands {

void CommandTable::add(std::string_view name, Handler handler) {
  const KnownCommand* known = find_known_command(name);
  // A catalogue command marked Async is refused here too, since it came without its worker-failure
  // sentence; find() then answers nullptr for it.
  if (known == nullptr || known->kind == CommandKind::Async) {
    misregistered_.emplace_back(name);
    return;
  }
  add(name, {known->kind, std::move(handler), {}});
}

void CommandTable::add(std::string_view name, std::string worker_failure, Handler handler) {
  const KnownCommand* known = find_known_command(name);
  if (known == nullptr || known->kind != CommandKind::Async) {
    misregistered_.emplace_back(name);
    return;
  }
  add(name, {CommandKind::Async, std::move(handler), std::move(worker_failure)});
}

void CommandTable::add_sync(std::string_view name, Handler handler) {
  add(name, {CommandKind::Sync, std::move(handler), {}});
}

void CommandTable::add_inline(std::string_view name, Handler handler) {
  add(name, {CommandKind::Inline, std::move(handler), {}});
}

void CommandTable::add_async(std::string_view name, std::string worker_failure, Handler handler) {
  add(name, {CommandKind::Async, std::move(handler), std::move(worker_failure)});
}

void CommandTable::add(std::string_view name, Entry entry) {
  // try_emplace leaves the stored entry untouched when the name is taken, so a second handler is
  // dropped and its name noted.
  if (!entries_.try_emplace(std::string(name), std::move(entry)).second) duplicates_.emplace_back(name);
}

const CommandTable::Entry* CommandTable::find(std::string_view name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

std::vector<std::string_view> CommandTable::names() const {
  std::vector<std::string_view> out;
  out.reserve(entries_.size());
  // The views point at the map's own keys, so they must not outlive the table; they come out
  // sorted by name, not in registration order.
  for (const auto& [name, entry] : entries_) out.push_back(name);
  return out;
}

CommandTable build_command_table() {
  CommandTable table;
  // Families in the order of the command catalogue.
  register_inline_commands(table);
  register_app_settings_commands(table);
  register_secret_commands(table);
  register_contract_note_commands(table);
  register_contract_commands(table);
  register_vault_browser_commands(table);
  register_vault_setup_commands(table);
  // vault
  register_vault_note_commands(table);
  register_vault_listing_commands(table);
  register_vault_meta_commands(table);
  register_vault_file_commands(table);
  register_vault_move_commands(table);
  register_vault_lifecycle_commands(table);
  register_vault_ai_commands(table);
  register_vault_filing_commands(table);
  register_vault_view_commands(table);
  register_vault_list_commands(table);
  register_web_commands(table);
  register_document_commands(table);
  register_agent_detect_commands(table);
  register_agent_model_commands(table);
  register_antigravity_commands(table);
  register_remote_agent_commands(table);
  register_open_request_commands(table);
  register_agent_run_commands(table);
  register_model_commands(table);
  register_brief_commands(table);
  register_organizer_commands(table);
  register_chat_commands(table);
  register_usage_commands(table);
  return table;
}

}  // namespace commands
