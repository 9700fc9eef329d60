#pragma once
// The open request a vault holds for the running application: one small
// file, .velkin/workspace-open.json, holding {"id","kind"} (compact, keys in
// that order), replaced atomically by every writer (an outside agent, a
// script, a velkin:// link) and taken (read and deleted) by the application's
// main window. A newer request simply replaces a waiting one.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace store {

inline constexpr std::string_view kOpenRequestRel = ".velkin/workspace-open.json";

struct OpenRequest {
  std::string id;
  std::string kind;
  bool operator==(const OpenRequest&) const = default;
};

// Writes the request into the root's .velkin folder (created when missing)
// through a temporary sibling. Errors: the path refusals, the system's error
// text when the folder cannot be made, the atomic writer's sentence.
base::Status write_open_request_file(const std::filesystem::path& root, const OpenRequest& request);

// Takes the waiting request, if any. The file is first renamed to a private
// name, so a request written while this one is read stays in the slot and is
// never deleted unseen. Errors: "read open request: {}", "invalid open
// request: {}" (text that is not an object with string members `id` and
// `kind`; other members are ignored) and "consume open request: {}"; after
// any of them the request goes back to the slot unless a newer one is there.
base::Result<std::optional<OpenRequest>> take_open_request_file(const std::filesystem::path& root);

}  // namespace store
