#include "vault/folder_detection.h"
#include "base/json.h"

#include <system_error>

#include "base/strict_json.h"
#include "base/unicode.h"
#include "platform/path_ops.h"
#include "vault/contract_io.h"
#include "vault/contract_version.h"

namespace vault {
namespace fs = std::filesystem;
namespace {

// The text of `file` when, with every link resolved, it lies inside
// `folder`: a users.json that is a link out of the vault must not carry some
// other file's text to the front end. The resolved file is then opened from
// the folder's handle along its link-free path, refusing any link, so a
// folder swapped for a link after the check cannot lead the read outside.
std::optional<std::string> read_inside(const fs::path& folder, const fs::path& file) {
  std::error_code ec;
  fs::path base = platform::files::canonical(folder, ec);
  if (ec) return std::nullopt;
  fs::path target = platform::files::canonical(file, ec);
  if (ec) return std::nullopt;
  auto b = base.begin();
  auto t = target.begin();
  for (; b != base.end(); ++b, ++t) {
    if (t == target.end() || *b != *t) return std::nullopt;
  }
  if (t == target.end()) return std::nullopt;
  std::string rel;
  for (; t != target.end(); ++t) {
    if (!rel.empty()) rel += '/';
    rel += t->native();
  }
  auto dir = platform::files::RootDir::open(base);
  if (!dir) return std::nullopt;
  auto place = platform::files::BeneathPath::from_relative(*dir, rel);
  if (!place) return std::nullopt;
  auto text = read_regular_file(*place);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace

base::OrderedJson to_json(const FolderDetection& d) {
  base::OrderedJson out = base::OrderedJson::object();
  out["root"] = d.root;
  out["label"] = d.label;
  out["kind"] = d.kind;
  out["tavrinId"] = base::value_or_null(d.tavrin_id);
  out["contract"] = base::value_or_null(d.contract);
  out["hasUsersJson"] = d.has_users_json;
  out["usersJson"] = base::value_or_null(d.users_json);
  return out;
}

std::string folder_label(const fs::path& folder) {
  // The last component that is not "." or empty (a trailing separator or an
  // inner "." does not hide the name).
  std::string last;
  bool have = false;
  for (const fs::path& part : folder) {
    const std::string& text = part.native();
    if (text.empty() || text == ".") continue;
    last = text;
    have = true;
  }
  if (!have || last == ".." || last == "/" || !base::is_valid_utf8(last)) return "tavrin";
  return last;
}

bool folder_is_empty(const fs::path& folder) {
  // A folder that cannot be listed, or stops being listable part way, has
  // shown nothing that makes it not empty.
  std::error_code ec;
  for (const fs::directory_entry& entry : platform::files::folder_entries(folder, ec)) {
    const std::string name = entry.path().filename().native();
    if (name.empty() || !base::is_valid_utf8(name) || !name.starts_with('.')) return false;
  }
  return true;
}

FolderDetection detect_folder(const fs::path& folder) {
  FolderDetection d;
  d.root = base::to_valid_utf8(folder.native());
  d.label = folder_label(folder);

  const fs::path marker = folder / "tavrin.json";
  if (metadata_readable(marker, Links::Follow)) {
    d.kind = "plain";
    if (auto text = read_regular_file(marker, Links::Follow)) {
      if (auto fields = parse_marker_text(*text)) {
        d.tavrin_id = fields->id;
        d.contract = fields->contract;
        if (d.tavrin_id && is_valid_marker_id(*d.tavrin_id)) d.kind = "tavrin";
      }
    }
  } else if (!metadata_readable(folder, Links::Follow)) {
    d.kind = "fresh";
  } else {
    d.kind = folder_is_empty(folder) ? "fresh" : "plain";
  }

  const fs::path users = folder / "users.json";
  if (metadata_readable(users, Links::Follow)) {
    d.has_users_json = true;
    auto text = read_inside(folder, users);
    if (text && base::is_valid_utf8(*text)) d.users_json = std::move(*text);
  }
  return d;
}

std::optional<std::pair<std::string, bool>> read_contract_marker(const fs::path& folder) {
  FolderDetection d = detect_folder(folder);
  if (d.kind != "tavrin" || !d.tavrin_id) return std::nullopt;
  std::optional<std::string_view> contract;
  if (d.contract) contract = *d.contract;
  return std::pair{*d.tavrin_id, !contract_supported(contract)};
}

std::string access_mode(const std::optional<std::string>& users_json) {
  if (!users_json) return "local";
  auto doc = base::parse_strict(*users_json);
  if (!doc || !doc->is_object()) return "local";
  auto users = doc->find("users");
  auto primary = doc->find("primary");
  if (users == doc->end() || !users->is_array() || primary == doc->end() || !primary->is_string()) {
    return "local";
  }
  auto mode = doc->find("mode");
  if (mode == doc->end() || !mode->is_string()) return "secure";
  std::string word = base::to_lower(base::trim(mode->get_ref<const std::string&>()));
  if (word == "open") return "open";
  if (word == "local") return "local";
  return "secure";
}

base::Result<VaultDescriptor> describe_vault(const fs::path& folder) {
  FolderDetection d = detect_folder(folder);
  if (d.kind != "tavrin" || !d.tavrin_id) return base::fail(std::string(kNotACompatibleVault));
  VaultDescriptor out;
  out.tavrin_id = *d.tavrin_id;
  out.label = d.label;
  std::optional<std::string_view> contract;
  if (d.contract) contract = *d.contract;
  out.read_only = !contract_supported(contract);
  out.mode = access_mode(d.users_json);
  return out;
}

}  // namespace vault
