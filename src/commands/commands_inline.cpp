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

#include "base/unicode.h"
#include "commands/command_table.h"
#include "commands/corpus_bodies.h"
#include "commands/model_locality.h"
#include "commands/vault_replies.h"
#include "platform/launcher.h"
#include "store/corpus_state.h"
#include "store/managed_files.h"
#include "store/paths.h"
#include "store/secret_remote.h"
#include "vault/active_vault.h"
#include "vault/registry_file.h"

namespace commands {

namespace {

using corpus::CorpusState;
using corpus::CorpusStore;

constexpr std::string_view kOnlyWebLinks = "only http(s) and mailto links open from here.";
constexpr std::string_view kPrivateLink = "blocked: that link carries private content \u2014 it won't be opened.";

// The application's folders, with the configuration folder the host names.
corpus::AppFolders app_folders(Host& host) {
  corpus::AppFolders folders = corpus::current_app_folders();
  auto config = host.config_dir();
  folders.config = config ? std::optional<std::filesystem::path>(*config) : std::nullopt;
  return folders;
}

base::Result<bool> demo_mode(Host& host) { return corpus::demo_mode_enabled(app_folders(host)); }

// The link to hand to the desktop: the text without white space at its
// ends, holding no white space or control character, beginning with
// "http://", "https://" or "mailto:" in any letter case and something after
// it, and not carrying private content. Capitals are kept as written.
base::Result<std::string> admit_link(std::string_view url) {
  std::string_view link = base::trim(url);
  bool clean = !link.empty();
  for (std::size_t pos = 0; clean && pos < link.size();) {
    char32_t cp = base::next_code_point(link, pos);
    clean = !base::is_whitespace(cp) && !base::is_control_character(cp);
  }
  if (!clean) return base::fail(std::string(kOnlyWebLinks));
  std::string lower = base::ascii_lower(link);
  bool web = false;
  for (std::string_view prefix : {"http://", "https://", "mailto:"}) {
    web = web || (lower.starts_with(prefix) && lower.size() > prefix.size());
  }
  if (!web) return base::fail(std::string(kOnlyWebLinks));
  if (secret::blocked_for_remote(link)) return base::fail(std::string(kPrivateLink));
  return std::string(link);
}

// Started without a shell: the link is the opener's one argument.
base::Status open_url(platform::Launcher& launcher, std::string url) {
  auto link = admit_link(url);
  if (!link) return base::fail(std::move(link.error()));
  return launcher.open_url(*link);
}

base::Result<std::string> absolute_path(CorpusState& state, std::string root_id, std::string rel) {
  // Checked before the registry is locked.
  if (auto valid = corpus::validate_folder_rel(rel); !valid) return base::fail(std::move(valid.error()));
  return state.with_root(root_id, [&](CorpusStore& store) -> base::Result<std::string> {
    auto place = corpus::resolve_in_root(store.root(), rel);
    if (!place) return base::fail(std::move(place.error()));
    return base::to_valid_utf8(place->absolute().native());
  });
}

Reply read_ai(CorpusState& state, Host& host, std::string id, std::string model_id, std::string endpoint) {
  // Decided before any lock is taken: the answer may read files of its own.
  bool local = model_is_local(host.states(), model_id, endpoint);
  return respond_body_revision(corpus::corpus_read_ai_inner(state, id, local));
}

base::Result<std::string> create_image_asset(CorpusState& state, std::string root_id, std::string name,
                                             std::string base64) {
  return corpus::corpus_create_image_asset_inner(state, root_id, name, base64);
}

base::Result<std::string> write_frontmatter_raw(CorpusState& state, std::string id, std::string block,
                                                std::string expected_revision) {
  return corpus::corpus_write_frontmatter_raw_inner(state, id, block, expected_revision);
}

// The active root's id is copied under one taking of the lock and the root
// looked up under a second, so a vault switch in between answers for the
// newly active root or "corpus root unavailable: {}".
base::Result<bool> managed_file_creation_available(CorpusState& state) {
  return corpus::with_default_root(
      state, [](CorpusStore& store) -> base::Result<bool> { return store.files().managed_file_creation_available(); });
}

base::Status set_active_brain(Host& host, std::string id) {
  return corpus::set_active_brain(app_folders(host), id, std::cerr);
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
  tavrin::TavrinPerms perms = *index == 0 ? tavrin::TavrinPerms::ChatsInbox : tavrin::TavrinPerms::ReadOnly;

  std::shared_ptr<CorpusState> roots = call.host().states().find<CorpusState>();
  auto apply = [&roots](const std::string& root_id, bool read_only) {
    if (!roots) return;
    auto guard = roots->lock();
    if (!guard) return;
    if (auto store = (*guard)->root(root_id)) (*store)->set_read_only(read_only);
  };
  return reply_from(corpus::set_brain_perms(app_folders(call.host()), *id, perms, apply, std::cerr));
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
