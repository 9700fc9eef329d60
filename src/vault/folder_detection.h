#pragma once
// What kind of folder a path is for the portable vault contract: a contract
// vault ("tavrin", it carries a valid tavrin.json marker), a folder with
// visible content ("plain") or an empty or missing folder ("fresh"); and the
// descriptor of a contract vault (its access mode from users.json and
// whether its contract version makes it read-only). Nothing is cached: every
// call reads the files again.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json_fwd.h"
#include "base/result.h"

namespace vault {

struct FolderDetection {
  std::string root;   // the path as passed, invalid UTF-8 replaced
  std::string label;  // the folder's own name, or "tavrin"
  std::string kind;   // "tavrin", "plain" or "fresh"
  std::optional<std::string> tavrin_id;
  std::optional<std::string> contract;
  bool has_users_json = false;
  std::optional<std::string> users_json;
};

// The reply form: root, label, kind, tavrinId, contract, hasUsersJson,
// usersJson in that order; absent values are null.
base::OrderedJson to_json(const FolderDetection& detection);

// Never fails: unreadable or malformed files only change the kind or leave
// optional fields absent.
FolderDetection detect_folder(const std::filesystem::path& folder);

// True when the folder cannot be listed or holds only entries whose names
// begin with "." (a name that is not UTF-8 counts as visible).
bool folder_is_empty(const std::filesystem::path& folder);

// The folder's last component when it is a normal component and valid
// UTF-8, else "tavrin".
std::string folder_label(const std::filesystem::path& folder);

// (contract id, out of range) when the folder is a contract vault.
std::optional<std::pair<std::string, bool>> read_contract_marker(const std::filesystem::path& folder);

struct VaultDescriptor {
  std::string tavrin_id;
  std::string label;
  std::string mode;  // "open", "local" or "secure"
  bool read_only = false;
};

inline constexpr std::string_view kNotACompatibleVault =
    "That folder isn't a compatible Velkin vault (its portable format marker is missing or invalid).";

base::Result<VaultDescriptor> describe_vault(const std::filesystem::path& folder);

// The access mode declared by users.json: "local" unless it is an object
// with an array "users" and a text "primary"; then "mode" decides ("open" or
// "local", trimmed and case-insensitive), anything else being "secure".
std::string access_mode(const std::optional<std::string>& users_json);

}  // namespace vault
