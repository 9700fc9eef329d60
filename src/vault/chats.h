#pragma once
// Chats kept in a contract vault: Markdown files `chats/<slug>.md`, so the
// conversation history travels with the vault. A chat is created without a
// revision and changed only with the revision last read; archiving and
// deleting move it into `chats/archive` or `chats/trash`.
//
// Every change happens under the lock file of the chat (lock_file.h), from
// before the current file is read until the new one is in place, so two
// writers that read the same revision cannot both replace it, in this
// process or another. Chat writes are not entered in a suppress set: the
// vault watcher reports them to the windows like outside changes.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "base/result.h"
#include "vault/contract_write.h"

namespace vault {

inline constexpr std::size_t kMaxSlugBytes = 80;

// 1 to 80 characters from a-z, 0-9 and "-"; else "unsafe chat slug: {}" with
// the slug as a quoted, escaped literal.
base::Result<std::string> validate_slug(std::string_view slug);

// "chats/{}.md".
std::string chat_rel(std::string_view slug);

enum class ChatBucket { Archive, Trash };

// "archive" or "trash".
std::string_view bucket_name(ChatBucket bucket);

// A file's text and its revision; the reply of the chat and chat-folder
// readers, keys "contents" then "revision".
struct ContentsRevision {
  std::string contents;
  std::string revision;
};

base::OrderedJson to_json(const ContentsRevision& reply);

// Creates the chat (no expected revision) or replaces it (the revision of
// the current file). A chat marked "secureContext: true" keeps the mark
// whatever the new text says. Answers the chat file's path as text.
// Errors: the root, path and slug refusals; "chat already exists: {}; choose
// another title instead of replacing it", "chat no longer exists: {}",
// "read existing chat: {}", "existing chat is not valid UTF-8: {}", the
// revision and lock sentences, and the atomic write's.
[[nodiscard]] base::Result<std::string> write_chat(const ContractEnv& env, std::string_view root,
                                                   std::string_view slug, std::string_view contents,
                                                   const std::optional<std::string>& expected_revision);

// Moves `chats/<slug>.md` into `chats/<bucket>/` under the lock of the chat.
// A chat already in the bucket under that name is never replaced: the moved
// chat takes the first free name of "<slug>.md", "<slug>-2.md", "<slug>-3.md",
// and so on. Answers the vault-relative path it now has. Errors: the root,
// path and slug refusals, "chat not found: {}", and the system error's text
// for a failed folder creation or rename.
base::Result<std::string> move_chat(const ContractEnv& env, std::string_view root, std::string_view slug,
                                    ChatBucket bucket);

}  // namespace vault
