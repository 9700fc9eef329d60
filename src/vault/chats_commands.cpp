/*
 * Carries out the chat commands of the front end. Listing, reading and revealing accept any root
 * that resolve_root finds, while renaming asks writable_root; writing, archiving and deleting are
 * handed to write_chat and move_chat, which ask it themselves. The listing reads only the head of
 * each file and takes its front matter values from that, whereas reading one chat loads the whole
 * file and computes its revision. Slugs given by the caller pass validate_slug before a path is
 * built from them.
 */
#include "vault/chats_commands.h"
#include "base/json.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "base/unicode.h"
#include "platform/lock_file.h"
#include "platform/atomic_write.h"
#include "platform/descriptor_read.h"
#include "platform/path_ops.h"
#include "store/paths.h"
#include "store/revision.h"
#include "vault/chats_front_matter.h"
#include "vault/contract_io.h"

namespace vault {
namespace fs = std::filesystem;

namespace {

// Size of one read. The bound kChatHeadBytes is four times this, so a head with very long lines
// takes at least four reads.
constexpr std::size_t kHeadBuffer = 8192;

// The two ends are stripped independently and repeatedly: "[[Note]]", "[[[[Note]]]]" and "[[Note"
// all give "Note". The second trim removes white space that stood inside the brackets, as in "[[
// Note ]]".
std::string_view strip_link_brackets(std::string_view value) {
  value = base::trim(value);
  while (value.starts_with("[[")) value.remove_prefix(2);
  while (value.ends_with("]]")) value.remove_suffix(2);
  return base::trim(value);
}

std::uint64_t modified_ms_of(const struct stat& info) {
  // A time before 1970 is negative and would wrap to a huge number in the unsigned cast, so it
  // counts as 0. Otherwise 5 s and 250,000,000 ns give 5250.
  if (info.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 +
         static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 1'000'000;
}

// The stem of a listed chat file: the name has the extension exactly "md"
// (after the last ".", which must not be the first character) and its stem
// is not "readme" in any letter case.
std::optional<std::string> chat_stem(const std::string& name) {
  // "a.b.md" has the stem "a.b", while ".md" and "plan.MD" are not chats. The stem is not held to
  // validate_slug, so a file such as "My Notes.md" is listed although the commands that take a
  // slug refuse that name.
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.compare(dot + 1, std::string::npos, "md") != 0) {
    return std::nullopt;
  }
  std::string stem = name.substr(0, dot);
  if (base::ascii_iequals(stem, "readme")) return std::nullopt;
  return stem;
}

// One listed entry of the chats folder, read through the folder's handle so
// that nothing the entry links to is read.
ChatSummary summarise(int folder_fd, const platform::files::FolderEntry& entry, const fs::path& file,
                      const std::string& stem) {
  std::string head;
  // An entry that cannot be opened as a regular file leaves the head empty. It is still listed,
  // with empty texts and not pinned.
  if (auto fd = platform::files::open_regular_at(folder_fd, entry.name)) head = read_chat_head_from(fd->get());
  ChatSummary chat;
  // A stem that is not UTF-8 cannot go into the reply as a slug, since a repaired one would name
  // no file; the path below is repaired for display instead.
  chat.slug = base::is_valid_utf8(stem) ? stem : std::string();
  chat.title = front_matter_value(head, "title");
  chat.source = front_matter_value(head, "source");
  chat.attached_to = std::string(strip_link_brackets(front_matter_value(head, "attachedTo")));
  chat.path = base::to_valid_utf8(file.string());
  chat.modified_ms = modified_ms_of(entry.info);
  // Only the bare text true pins a chat; "True" or a quoted value does not.
  chat.pinned = front_matter_value(head, "pinned") == "true";
  chat.model = front_matter_value(head, "model");
  chat.provider = front_matter_value(head, "provider");
  return chat;
}

}  // namespace

base::OrderedJson to_json(const ChatSummary& chat) {
  base::OrderedJson out = base::OrderedJson::object();
  out["slug"] = chat.slug;
  out["title"] = chat.title;
  out["source"] = chat.source;
  out["attachedTo"] = chat.attached_to;
  out["path"] = chat.path;
  out["modifiedMs"] = chat.modified_ms;
  out["pinned"] = chat.pinned;
  out["model"] = chat.model;
  out["provider"] = chat.provider;
  return out;
}

base::OrderedJson to_json(const std::vector<ChatSummary>& chats) {
  // Starts as an array so that an empty listing is answered as [] and not as null.
  base::OrderedJson out = base::OrderedJson::array();
  for (const auto& chat : chats) out.push_back(to_json(chat));
  return out;
}

// Works in two passes: the first gathers raw bytes until a bound, the end or an error stops it,
// the second keeps whole lines. Both are needed because a read may bring in many more lines than
// the line bound allows. Reading begins at the descriptor's current position.
std::string read_chat_head_from(int fd) {
  std::string bytes;
  std::size_t line_breaks = 0;
  char buffer[kHeadBuffer];
  while (bytes.size() < kChatHeadBytes && line_breaks < kChatHeadLines) {
    // Keeps the total within the byte bound: after 30,000 bytes at most 2,768 more are asked for.
    std::size_t want = std::min(kHeadBuffer, kChatHeadBytes - bytes.size());
    auto got = platform::files::read_some(fd, buffer, want);
    // An error is treated like the end of the file, so what arrived before it is still used.
    if (!got || *got == 0) break;
    line_breaks += static_cast<std::size_t>(std::count(buffer, buffer + *got, '\n'));
    bytes.append(buffer, *got);
  }

  std::string head;
  std::size_t pos = 0;
  for (std::size_t lines = 0; lines < kChatHeadLines && pos < bytes.size(); ++lines) {
    std::size_t nl = bytes.find('\n', pos);
    std::size_t end = nl == std::string::npos ? bytes.size() : nl + 1;
    std::string_view line(bytes.data() + pos, end - pos);
    // Checked line by line, so a bad byte costs its own line and those after it, but a title above
    // it is still found. It also drops a last line that the byte bound cut in the middle of a
    // character.
    if (!base::is_valid_utf8(line)) break;
    head.append(line);
    pos = end;
  }
  return head;
}

std::string read_chat_head(const fs::path& file) {
  // Non-blocking, and only a regular file is read: a FIFO planted in a vault
  // must not hang the listing.
  platform::files::UniqueFd fd = platform::files::open_path(file, O_RDONLY | O_NONBLOCK);
  if (!fd) return {};
  // The type is taken from the open descriptor, not from the path, so the file examined is the one
  // that is read.
  auto info = platform::files::stat_open(fd.get());
  if (!info || !S_ISREG(info->mode)) return {};
  return read_chat_head_from(fd.get());
}

base::Result<std::vector<ChatSummary>> tavrin_list_chats(const ContractEnv& env, const ChatRootArgs& args) {
  auto root = resolve_root(env, args.root);
  if (!root) return base::fail(std::move(root.error()));
  std::vector<ChatSummary> chats;
  auto dir = platform::files::RootDir::open(*root);
  if (!dir) return chats;
  // The folder is held open while it is listed and its files are read, so a
  // `chats` swapped for a link meanwhile changes nothing that is read.
  const platform::files::BeneathPath folder = *platform::files::BeneathPath(*dir).child("chats");
  auto fd = platform::files::open_folder(folder);
  if (!fd) return chats;
  auto entries = platform::files::list_open_folder(fd->get());
  if (!entries) return chats;
  for (const platform::files::FolderEntry& entry : *entries) {
    auto stem = chat_stem(entry.name);
    if (!stem) continue;
    chats.push_back(summarise(fd->get(), entry, folder.absolute() / entry.name, *stem));
  }
  // Names that are not UTF-8 all have the slug "" and come first; the stable sort keeps them in
  // the order of the folder listing.
  std::stable_sort(chats.begin(), chats.end(),
                   [](const ChatSummary& a, const ChatSummary& b) { return a.slug < b.slug; });
  return chats;
}

base::Result<ContentsRevision> tavrin_read_chat(const ContractEnv& env, const ChatSlugArgs& args) {
  auto root = resolve_root(env, args.root);
  if (!root) return base::fail(std::move(root.error()));
  if (auto ok = validate_slug(args.slug); !ok) return base::fail(std::move(ok.error()));
  const std::string rel = chat_rel(args.slug);
  auto file = store::resolve_in_root(*root, rel);
  if (!file) return base::fail(std::move(file.error()));
  auto bytes = read_vault_file(*file);
  if (!bytes) return base::fail(fmt::format("read {}: {}", rel, bytes.error()));
  // The read succeeded but there is no file. It is worded as the system's "no such file" error so
  // that it looks like other read failures.
  if (!*bytes) return base::fail(fmt::format("read {}: {}", rel, os_error_text(ENOENT)));
  ContentsRevision reply;
  // Computed from the raw bytes, and before they are moved into the reply below; afterwards there
  // would be nothing left to compute it from.
  reply.revision = store::revision_of(**bytes);
  if (!base::is_valid_utf8(**bytes)) return base::fail(fmt::format("chat is not valid UTF-8: {}", rel));
  reply.contents = std::move(**bytes);
  return reply;
}

base::Result<std::string> tavrin_write_chat(const ContractEnv& env, const WriteChatArgs& args) {
  return write_chat(env, args.root, args.slug, args.contents, args.expected_revision);
}

// Only the file name changes; a title in the front matter stays as it was. The lock taken is that
// of the old chat, so the new name is protected by the rename itself, which refuses to replace a
// file.
base::Result<std::string> tavrin_rename_chat(const ContractEnv& env, const RenameChatArgs& args) {
  auto root = writable_root(env, args.root);
  if (!root) return base::fail(std::move(root.error()));
  if (auto ok = validate_slug(args.old_slug); !ok) return base::fail(std::move(ok.error()));
  if (auto ok = validate_slug(args.new_slug); !ok) return base::fail(std::move(ok.error()));
  const std::string old_rel = chat_rel(args.old_slug);
  const std::string new_rel = chat_rel(args.new_slug);
  auto dir = platform::files::RootDir::open(*root);
  if (!dir) return base::fail(std::move(dir.error()));
  auto source = writable_target(*dir, old_rel);
  if (!source) return base::fail(std::move(source.error()));
  auto dest = writable_target(*dir, new_rel);
  if (!dest) return base::fail(std::move(dest.error()));

  if (!path_exists(*source)) return base::fail(fmt::format("chat not found: {}", args.old_slug));
  // Has to stand between the two checks: a missing chat renamed to itself still fails above, and
  // an existing one would be reported below as its own duplicate.
  if (args.old_slug == args.new_slug) return args.new_slug;
  const std::string taken = fmt::format("a chat named \"{}\" already exists", args.new_slug);
  // An early refusal that spares the wait for the lock; the rename under the lock decides.
  if (metadata_readable(*dest)) return base::fail(taken);

  return platform::files::with_file_lock(
      *source,
      [&]() -> base::Result<std::string> {
        // Never over a chat that appeared after the check above.
        auto moved = platform::files::rename_noreplace(*source, *dest);
        if (!moved) return base::fail(std::move(moved.error()));
        if (*moved == platform::files::RenameOutcome::target_exists) return base::fail(taken);
        return args.new_slug;
      },
      *env.clock);
}

base::Status tavrin_archive_chat(const ContractEnv& env, const ChatSlugArgs& args) {
  // The new path is dropped, so the caller does not learn when the chat got a numbered name in the
  // bucket.
  auto moved = move_chat(env, args.root, args.slug, ChatBucket::Archive);
  if (!moved) return base::fail(std::move(moved.error()));
  return {};
}

// Deleting is a move into `chats/trash`; the file's content stays on disk.
base::Status tavrin_delete_chat(const ContractEnv& env, const ChatSlugArgs& args) {
  auto moved = move_chat(env, args.root, args.slug, ChatBucket::Trash);
  if (!moved) return base::fail(std::move(moved.error()));
  return {};
}

base::Status tavrin_reveal_chat(const ContractEnv& env, platform::Launcher& launcher, const ChatSlugArgs& args) {
  auto root = resolve_root(env, args.root);
  if (!root) return base::fail(std::move(root.error()));
  if (auto ok = validate_slug(args.slug); !ok) return base::fail(std::move(ok.error()));
  auto dir = platform::files::RootDir::open(*root);
  // A root that cannot be opened gets the same answer as a missing chat.
  if (!dir) return base::fail(fmt::format("chat not found on disk: {}", args.slug));
  // Examined from the root's handle without following a link; only then is
  // the path handed to the file manager.
  auto file = platform::files::BeneathPath::from_relative(*dir, chat_rel(args.slug));
  // Stays empty when the path cannot be formed or the file cannot be examined, so both cases end
  // in the one refusal below, as does anything that is not a regular file.
  std::optional<struct stat> info;
  if (file) {
    if (auto found = platform::files::stat_at(*file)) info = *found;
  }
  if (!info || !S_ISREG(info->st_mode)) return base::fail(fmt::format("chat not found on disk: {}", args.slug));
  if (auto shown = launcher.reveal(file->absolute()); !shown) {
    return base::fail(fmt::format("reveal: {}", shown.error()));
  }
  return {};
}

}  // namespace vault
