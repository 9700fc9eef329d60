#pragma once
// The chat commands of the web front end: tavrin_list_chats,
// tavrin_read_chat, tavrin_write_chat, tavrin_rename_chat,
// tavrin_archive_chat, tavrin_delete_chat and tavrin_reveal_chat. Each takes
// its parsed arguments (camelCase keys noted beside the fields) and answers
// its reply or the error sentence; the dispatcher serialises the reply.
// Reading works in any registered root; every change needs a root writable
// for chats (contract_write.h).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_fwd.h"
#include "base/result.h"
#include "platform/launcher.h"
#include "vault/chats.h"
#include "vault/contract_write.h"

namespace vault {

struct ChatRootArgs {
  std::string root;  // "root"
};

struct ChatSlugArgs {
  std::string root;  // "root"
  std::string slug;  // "slug"
};

struct WriteChatArgs {
  std::string root;                               // "root"
  std::string slug;                               // "slug"
  std::string contents;                           // "contents"
  std::optional<std::string> expected_revision;   // "expectedRevision", optional
};

struct RenameChatArgs {
  std::string root;      // "root"
  std::string old_slug;  // "oldSlug"
  std::string new_slug;  // "newSlug"
};

// One listed chat.
struct ChatSummary {
  std::string slug;         // file stem; "" when not UTF-8
  std::string title;
  std::string source;
  std::string attached_to;  // "[[" and "]]" taken off
  std::string path;         // the file's full path
  std::uint64_t modified_ms = 0;
  bool pinned = false;
  std::string model;
  std::string provider;
};

// Keys in the order slug, title, source, attachedTo, path, modifiedMs,
// pinned, model, provider.
base::OrderedJson to_json(const ChatSummary& chat);
base::OrderedJson to_json(const std::vector<ChatSummary>& chats);

// Bounds of the part of a chat file the listing reads.
inline constexpr std::size_t kChatHeadLines = 41;
inline constexpr std::size_t kChatHeadBytes = 32768;

// The chats of `chats/` (not its archive or trash), sorted by slug bytes.
// A missing or unreadable folder lists nothing.
base::Result<std::vector<ChatSummary>> tavrin_list_chats(const ContractEnv& env, const ChatRootArgs& args);

// The lines the listing reads of one file: at most 41 lines within its first
// 32,768 bytes, stopping early at the end, at a read error or before the
// first line that is not valid UTF-8. Empty when the file cannot be opened
// or is not a regular file.
std::string read_chat_head(const std::filesystem::path& file);
// The same lines from a file already open (the listing opens each file
// through the chats folder's handle).
std::string read_chat_head_from(int fd);

// {contents, revision} of one chat. Errors: "read {}: {}",
// "chat is not valid UTF-8: {}" (the relative path).
base::Result<ContentsRevision> tavrin_read_chat(const ContractEnv& env, const ChatSlugArgs& args);

// The chat file's full path.
base::Result<std::string> tavrin_write_chat(const ContractEnv& env, const WriteChatArgs& args);

// Answers the new slug. Errors: "chat not found: {}" (old slug),
// "a chat named "{}" already exists" (new slug). Renaming to the same slug
// changes nothing.
base::Result<std::string> tavrin_rename_chat(const ContractEnv& env, const RenameChatArgs& args);

// Reply null.
base::Status tavrin_archive_chat(const ContractEnv& env, const ChatSlugArgs& args);
base::Status tavrin_delete_chat(const ContractEnv& env, const ChatSlugArgs& args);

// Shows the chat file selected in the file manager, without waiting (reply
// null). Errors: "chat not found on disk: {}", "reveal: {}".
base::Status tavrin_reveal_chat(const ContractEnv& env, platform::Launcher& launcher, const ChatSlugArgs& args);

}  // namespace vault
