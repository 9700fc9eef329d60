// The short commands the dispatcher answers itself that need no window:
// whether demo mode is on, opening a web or mail link, a vault folder's
// absolute path, the AI-scoped note read, pasted images, the raw metadata
// block, whether managed files may be created, and the two edits of the vault
// registry file. The two that need the windows (summon, set_app_icon) are
// registered by the shell (shell/inline_commands.h).
//
// The registry edits take the vault configuration lock, which vault switches
// hold for as long as they work, so they run on the blocking pool, never on
// the thread that delivers the windows' calls; their replies are the same.
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_table.h"
#include "commands/model_locality.h"
#include "commands/vault_replies.h"
#include "platform/launcher.h"
#include "store/corpus_state.h"
#include "store/managed_files.h"
#include "store/file_operations.h"
#include "store/raw_frontmatter.h"
#include "store/root_operations.h"
#include "store/web_links.h"
#include "vault/active_vault.h"
#include "vault/registry_file.h"
#include "workspace/reply_records.h"

namespace commands {

namespace {

using store::CorpusState;
using store::CorpusStore;

// The application's folders, with the configuration folder the host names.
vault::AppFolders app_folders(Host& host) {
  vault::AppFolders folders = vault::current_app_folders();
  auto config = host.config_dir();
  folders.config = config ? std::optional<std::filesystem::path>(*config) : std::nullopt;
  return folders;
}

base::Result<bool> demo_mode(Host& host) { return vault::demo_mode_enabled(app_folders(host)); }

base::Status open_url(platform::Launcher& launcher, std::string url) { return store::open_web_link(launcher, url); }

base::Result<std::string> absolute_path(CorpusState& state, std::string root_id, std::string rel) {
  return store::absolute_path_of(state, root_id, rel);
}

Reply read_ai(CorpusState& state, Host& host, std::string id, std::string model_id, std::string endpoint) {
  // Decided before any lock is taken: the answer may read files of its own.
  bool local = model_is_local(host.states(), model_id, endpoint);
  return reply_from(store::read_note_for_model(state, id, local), [](const store::TextRevision& read) {
    return workspace::to_json(workspace::BodyRevision{read.text, read.revision});
  });
}

base::Result<std::string> create_image_asset(CorpusState& state, std::string root_id, std::string name,
                                             std::string base64) {
  return store::store_image_asset(state, root_id, name, base64);
}

base::Result<std::string> write_frontmatter_raw(CorpusState& state, std::string id, std::string block,
                                                std::string expected_revision) {
  return store::write_raw_frontmatter(state, id, block, expected_revision);
}

// The active root's id is copied under one taking of the lock and the root
// looked up under a second, so a vault switch in between answers for the
// newly active root or "corpus root unavailable: {}".
base::Result<bool> managed_file_creation_available(CorpusState& state) {
  return store::with_default_root(
      state, [](CorpusStore& store) -> base::Result<bool> { return store.files().managed_file_creation_available(); });
}

base::Status set_active_brain(Host& host, std::string id) {
  return vault::set_active_brain(app_folders(host), id, std::cerr);
}

// Reads `id`, then `perms` ("chats+inbox" or "read-only"); after the file is
// written, an open root of that id follows the permission under the vault
// registry's lock (taken inside the configuration lock). A poisoned registry
// or no such open root leaves it at that: the command still succeeds.
Reply set_brain_perms(Call& call) {
  auto id = call.arg<std::string>("id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto index = call.variant("perms", "TavrinPerms", {"chats+inbox", "read-only"});
  if (!index) return std::unexpected(std::move(index.error()));
  vault::TavrinPerms perms = *index == 0 ? vault::TavrinPerms::ChatsInbox : vault::TavrinPerms::ReadOnly;

  std::shared_ptr<CorpusState> roots = call.host().states().find<CorpusState>();
  auto apply = [&roots](const std::string& root_id, bool read_only) {
    if (roots) store::set_open_root_read_only(*roots, root_id, read_only);
  };
  return reply_from(vault::set_brain_perms(app_folders(call.host()), *id, perms, apply, std::cerr));
}

}  // namespace

void register_inline_commands(CommandTable& table) {
  auto registry = state<CorpusState>("state");
  auto id = arg<std::string>("id");
  auto root_id = arg<std::string>("rootId");

  table.add("demo_mode", handler(demo_mode, host()));
  table.add("open_url", handler(open_url, state<platform::Launcher>("launcher"), arg<std::string>("url")));
  table.add("corpus_abs", handler(absolute_path, registry, root_id, arg<std::string>("rel")));
  table.add("corpus_read_ai", handler(read_ai, registry, host(), id, arg<std::string>("modelId"),
                                      arg<std::string>("endpoint")));
  table.add("corpus_create_image_asset", handler(create_image_asset, registry, root_id, arg<std::string>("name"),
                                                 arg<std::string>("base64")));
  table.add("corpus_write_frontmatter_raw", handler(write_frontmatter_raw, registry, id, arg<std::string>("block"),
                                                    arg<std::string>("expectedRevision")));
  table.add("corpus_managed_file_creation_available", handler(managed_file_creation_available, registry));
  table.add("corpus_set_active_brain", "corpus set active brain worker failed ({})",
            handler(set_active_brain, host(), id));
  table.add("corpus_set_brain_perms", "corpus set brain perms worker failed ({})", set_brain_perms);
}

}  // namespace commands
