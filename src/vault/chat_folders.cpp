#include "vault/chat_folders.h"

#include <fmt/format.h>

#include "base/strict_json.h"
#include "base/unicode.h"
#include "platform/atomic_write.h"
#include "store/guarded_edit.h"
#include "store/paths.h"
#include "store/revision.h"

namespace vault {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

// The manifest's current text: empty when missing.
base::Result<std::string> read_manifest(const platform::files::BeneathPath& file) {
  auto bytes = read_vault_file(file);
  if (!bytes) return base::fail(fmt::format("read chat folders: {}", bytes.error()));
  if (!*bytes) return std::string();
  if (!base::is_valid_utf8(**bytes)) return base::fail(fmt::format("read chat folders: {}", kNotUtf8));
  return std::move(**bytes);
}

}  // namespace

base::Result<ContentsRevision> tavrin_chat_folders(const ContractEnv& env, const ChatFoldersArgs& args) {
  auto root = resolve_root(env, args.root);
  if (!root) return base::fail(std::move(root.error()));
  auto dir = platform::files::RootDir::open(*root);
  if (!dir) return base::fail(fmt::format("read chat folders: {}", dir.error()));
  // Read from the root's handle: a `.velkin` that is a link is not followed.
  auto text = read_manifest(*platform::files::BeneathPath::from_relative(*dir, kChatFoldersRel));
  if (!text) return base::fail(std::move(text.error()));
  ContentsRevision reply;
  reply.revision = store::revision_of(*text);
  reply.contents = std::move(*text);
  return reply;
}

base::Result<std::string> tavrin_write_chat_folders(const ContractEnv& env, const WriteChatFoldersArgs& args) {
  auto root = writable_root(env, args.root);
  if (!root) return base::fail(std::move(root.error()));
  if (args.contents.size() > kMaxChatFoldersBytes) {
    return base::fail("the chat-folders manifest is unexpectedly large — refusing to write it.");
  }
  // Any one JSON value; the document is the front end's, so a repeated key
  // is its business.
  base::StrictJsonOptions options;
  options.allow_duplicate_keys = true;
  if (auto parsed = base::parse_strict(args.contents, options); !parsed) {
    return base::fail(fmt::format("chat folders must be valid JSON: {}", parsed.error()));
  }

  // Resolved inside the vault, and found again from the root's handle at
  // every step, so a `.velkin` that is (or becomes) a link cannot carry the
  // lock or the write elsewhere.
  auto dir = platform::files::RootDir::open(*root);
  if (!dir) return base::fail(std::move(dir.error()));
  auto folder = store::resolve_in_root(*dir, ".velkin");
  if (!folder) return base::fail(std::move(folder.error()));
  if (auto made = create_folder(*folder); !made) return base::fail(std::move(made.error()));
  auto target = store::resolve_in_root(*dir, kChatFoldersRel);
  if (!target) return base::fail(std::move(target.error()));

  store::EditSteps steps;
  steps.read = [](const platform::files::BeneathPath& place) -> base::Outcome<store::Found> {
    auto current = read_vault_file(place);
    if (!current) return base::fail(fmt::format("read chat folders: {}", current.error()));
    return std::move(*current);
  };
  steps.check = store::revision_matches(args.expected_revision);
  steps.apply = [&](store::Found&) -> base::Outcome<store::Change> {
    return store::Change::replace(args.contents);
  };
  steps.temp_prefix = platform::files::kTavrinPrefix;
  auto edited = store::guarded_edit(*target, *env.clock, steps);
  if (!edited) return base::fail(std::move(edited.error().sentence));
  return std::move(*edited->revision);
}

}  // namespace vault
