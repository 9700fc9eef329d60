#pragma once
// The chat-folder manifest `.velkin/chat-folders.json`: how the web front end
// groups chats into folders. Its shape is the front end's; the core only
// stores it whole (any valid JSON of at most 256 KiB), revision-guarded and
// under the manifest's lock file. Commands tavrin_chat_folders and
// tavrin_write_chat_folders.
#include <optional>
#include <string>

#include "base/result.h"
#include "vault/chats.h"
#include "vault/contract_write.h"

namespace vault {

inline constexpr std::size_t kMaxChatFoldersBytes = 262144;
inline constexpr std::string_view kChatFoldersRel = ".velkin/chat-folders.json";

struct ChatFoldersArgs {
  std::string root;  // "root"
};

struct WriteChatFoldersArgs {
  std::string root;               // "root"
  std::string contents;           // "contents"
  std::string expected_revision;  // "expectedRevision", required
};

// {contents, revision}; a missing manifest reads as the empty text (whose
// revision a first write must quote). Error: "read chat folders: {}".
base::Result<ContentsRevision> tavrin_chat_folders(const ContractEnv& env, const ChatFoldersArgs& args);

// Stores `contents` unchanged and answers its revision. Errors: the root
// refusals, "the chat-folders manifest is unexpectedly large — refusing to
// write it.", "chat folders must be valid JSON: {}", "read chat folders: {}",
// the revision, lock and atomic-write sentences.
[[nodiscard]] base::Result<std::string> tavrin_write_chat_folders(const ContractEnv& env,
                                                                  const WriteChatFoldersArgs& args);

}  // namespace vault
