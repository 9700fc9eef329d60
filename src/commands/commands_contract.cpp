// The contract commands: chats kept in a contract vault, their folder
// manifest, reading a vault's contract files, finding contract vaults, and
// writing a note into a contract vault. Each names its vault by folder path
// (`root`) and reads the registry afresh through the application's
// ContractEnv.
#include "commands/command_table.h"
#include "base/json.h"
#include "platform/launcher.h"
#include "store/corpus_state.h"
#include "vault/chat_folders.h"
#include "vault/chats_commands.h"
#include "vault/contract_note.h"
#include "vault/contract_read.h"
#include "vault/open_root_lookup.h"

namespace commands {

namespace {

using vault::ContractEnv;

// Shared by read_chat and chat_folders, whose vault calls both give a ContentsRevision, so the two
// replies keep one JSON shape. A change to the converter here changes both commands.
Reply contents_reply(base::Result<vault::ContentsRevision> result) {
  return reply_from(std::move(result), [](const vault::ContentsRevision& r) { return vault::to_json(r); });
}

// The strings come in by value so that they can be moved into the request built in braces; root
// must not be used again after that call. The same holds for the other wrappers below that move
// their strings.
Reply list_chats(ContractEnv& env, std::string root) {
  return reply_from(vault::tavrin_list_chats(env, {std::move(root)}),
                    [](const std::vector<vault::ChatSummary>& chats) { return vault::to_json(chats); });
}
Reply read_chat(ContractEnv& env, std::string root, std::string slug) {
  return contents_reply(vault::tavrin_read_chat(env, {std::move(root), std::move(slug)}));
}
// The expected revision is optional here, while write_chat_folders demands one. An absent revision
// is handed on as an empty optional, not as an empty string, so the vault code can tell the two
// apart.
base::Result<std::string> write_chat(ContractEnv& env, std::string root, std::string slug, std::string contents,
                                     std::optional<std::string> expected_revision) {
  // The braces fill the request by position. Root, slug and contents are all strings, so the
  // compiler may not notice if two of them change places.
  return vault::tavrin_write_chat(env, {std::move(root), std::move(slug), std::move(contents),
                                         std::move(expected_revision)});
}
// The old slug goes before the new one, both here and in the request. Both are plain strings, so a
// swap would ask for the opposite rename without a type error.
base::Result<std::string> rename_chat(ContractEnv& env, std::string root, std::string old_slug,
                                      std::string new_slug) {
  return vault::tavrin_rename_chat(env, {std::move(root), std::move(old_slug), std::move(new_slug)});
}
base::Status archive_chat(ContractEnv& env, std::string root, std::string slug) {
  return vault::tavrin_archive_chat(env, {std::move(root), std::move(slug)});
}
base::Status delete_chat(ContractEnv& env, std::string root, std::string slug) {
  return vault::tavrin_delete_chat(env, {std::move(root), std::move(slug)});
}
// The launcher is passed beside the request rather than inside it, since it is a service of the
// application and not something the caller sends.
base::Status reveal_chat(ContractEnv& env, platform::Launcher& launcher, std::string root, std::string slug) {
  return vault::tavrin_reveal_chat(env, launcher, {std::move(root), std::move(slug)});
}
// The manifest takes the same path as a chat's text: contents and revision go back together
// through contents_reply, and write_chat_folders wants a revision with its contents.
Reply chat_folders(ContractEnv& env, std::string root) {
  return contents_reply(vault::tavrin_chat_folders(env, {std::move(root)}));
}
// The revision is a plain string, so there is no way to ask for a write without naming one.
base::Result<std::string> write_chat_folders(ContractEnv& env, std::string root, std::string contents,
                                             std::string expected_revision) {
  return vault::tavrin_write_chat_folders(env, {std::move(root), std::move(contents), std::move(expected_revision)});
}

base::Result<std::string> read_file(ContractEnv& env, std::string root, std::string rel) {
  return vault::tavrin_read(env, {std::move(root), std::move(rel)});
}
Reply read_contract(ContractEnv& env, std::string root) {
  return reply_from(vault::tavrin_read_contract(env, {std::move(root)}),
                    [](const vault::ContractTexts& texts) { return vault::to_json(texts); });
}
// Home and TAVRIN_KNOWLEDGE from the environment; tavrin-instances.json from
// the application's configuration folder (none when it cannot be found).
Reply detect(Host& host) {
  // Takes no ContractEnv and no root, because it looks for vaults instead of working in a given
  // one.
  vault::DetectPlaces places = vault::current_detect_places();
  auto config = host.config_dir();
  // Assigned in both cases: when the host gives no folder, any value that current_detect_places
  // put here is cleared, not kept as a fallback.
  places.config_dir = config ? std::optional<std::filesystem::path>(*config) : std::nullopt;
  // The detected list is turned into JSON directly, without reply_from, as there is no error
  // result to unpack.
  return Reply(vault::to_json(vault::tavrin_detect(places)));
}

// Needs the corpus state besides the contract environment: open_root_lookup wraps it so that the
// vault code can look up open roots without being handed the state itself.
base::Result<std::string> write_contract_note(ContractEnv& env, store::CorpusState& roots, std::string root,
                                     std::string stem, std::string contents) {
  return vault::tavrin_write_note(env, vault::open_root_lookup(roots),
                                   {std::move(root), std::move(stem), std::move(contents)});
}

}  // namespace

// Kept apart from register_contract_commands, so a table needs both calls to hold all the commands
// of this file.
void register_contract_note_commands(CommandTable& table) {
  table.add("tavrin_write_note",
                 handler(write_contract_note, state<ContractEnv>("app"), state<store::CorpusState>("corpus"),
                         arg<std::string>("root"), arg<std::string>("stem"), arg<std::string>("contents")));
}

// The sources given to handler are matched to the function's parameters by position. The shared
// env, root and slug keep the argument names alike across commands; a renamed key here would break
// the callers of each command that uses it.
void register_contract_commands(CommandTable& table) {
  auto env = state<ContractEnv>("app");
  auto root = arg<std::string>("root");
  auto slug = arg<std::string>("slug");

  table.add("tavrin_archive_chat", handler(archive_chat, env, root, slug));
  table.add("tavrin_chat_folders", handler(chat_folders, env, root));
  table.add("tavrin_delete_chat", handler(delete_chat, env, root, slug));
  // The host is the sole source, so the caller sends no arguments.
  table.add("tavrin_detect", handler(detect, host()));
  table.add("tavrin_list_chats", handler(list_chats, env, root));
  table.add("tavrin_read", handler(read_file, env, root, arg<std::string>("rel")));
  table.add("tavrin_read_chat", handler(read_chat, env, root, slug));
  table.add("tavrin_read_contract", handler(read_contract, env, root));
  // Two separate keys replace the shared slug, in the order rename_chat expects: old, then new.
  table.add("tavrin_rename_chat",
                 handler(rename_chat, env, root, arg<std::string>("oldSlug"), arg<std::string>("newSlug")));
  // The launcher stands between env and root because reveal_chat takes it second.
  table.add("tavrin_reveal_chat", handler(reveal_chat, env, state<platform::Launcher>("launcher"), root, slug));
  // The type of expectedRevision must stay optional to match write_chat; the folder manifest
  // command below uses the same key with a required string.
  table.add("tavrin_write_chat", handler(write_chat, env, root, slug, arg<std::string>("contents"),
                                              arg<std::optional<std::string>>("expectedRevision")));
  table.add("tavrin_write_chat_folders", handler(write_chat_folders, env, root, arg<std::string>("contents"),
                                                      arg<std::string>("expectedRevision")));
}

}  // namespace commands
