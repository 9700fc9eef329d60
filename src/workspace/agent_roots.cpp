#include "workspace/agent_roots.h"

#include <fmt/format.h>

#include <system_error>

#include "base/unicode.h"
#include "platform/path_ops.h"
#include "platform/relative_path.h"
#include "vault/open_store.h"

namespace workspace {
namespace {

namespace fs = std::filesystem;

// Whether a configured root other than the default one has this id.
base::Result<bool> names_connected_root(std::string_view id, const HeadlessEnvironment& env) {
  auto roots = load_headless_config(env);
  if (!roots) return base::fail(roots.error());
  for (const auto& root : *roots) {
    if (!root.is_default && root.id == id) return true;
  }
  return false;
}

bool must_escape(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return true;
  switch (c) {
    case '"': case '#': case '%': case '&': case '+': case '/': case ':':
    case '<': case '=': case '>': case '?': case '\\':
      return true;
    default:
      return false;
  }
}

}  // namespace

base::Result<OpenRoot> open_root_entry(const HeadlessRoot& entry) {
  std::error_code ec;
  if (!platform::files::is_directory(entry.path, ec)) {
    return base::fail(fmt::format("Velkin root is unavailable: {}", entry.path.string()));
  }
  auto store = vault::open_store(entry.path, entry.read_only);
  if (!store) return base::fail(store.error());
  return OpenRoot{.entry = entry, .store = std::move(*store)};
}

base::Result<OpenRoot> open_root(const std::optional<std::string>& root_id, const HeadlessEnvironment& env) {
  auto roots = load_headless_config(env);
  if (!roots) return base::fail(roots.error());
  auto entry = find_root(*roots, root_id ? std::string_view(*root_id) : std::string_view("default"));
  if (!entry) return base::fail(entry.error());
  return open_root_entry(*entry);
}

base::Result<ResolvedItem> resolve_item(std::string_view reference, const std::optional<std::string>& root_id,
                                        const HeadlessEnvironment& env) {
  if (root_id) {
    auto root = open_root(root_id, env);
    if (!root) return base::fail(root.error());
    auto id = local_item_id(*root, reference, env);
    if (!id) return base::fail(id.error());
    return ResolvedItem{.root = std::move(*root), .id = std::move(*id)};
  }
  std::size_t colon = reference.find(':');
  if (colon != std::string_view::npos && reference.substr(0, colon) != "main") {
    auto roots = load_headless_config(env);
    if (!roots) return base::fail(roots.error());
    std::string_view prefix = reference.substr(0, colon);
    for (const auto& entry : *roots) {
      if (entry.id != prefix) continue;
      auto root = open_root_entry(entry);
      if (!root) return base::fail(root.error());
      return ResolvedItem{.root = std::move(*root), .id = std::string(reference.substr(colon + 1))};
    }
  }
  auto root = open_root(std::nullopt, env);
  if (!root) return base::fail(root.error());
  return ResolvedItem{.root = std::move(*root), .id = std::string(reference)};
}

base::Result<std::string> local_item_id(const OpenRoot& root, std::string_view wire_id,
                                        const HeadlessEnvironment& env) {
  if (!root.is_default()) {
    std::string prefix = root.id() + ":";
    if (wire_id.starts_with(prefix)) return std::string(wire_id.substr(prefix.size()));
    return std::string(wire_id);
  }
  std::size_t colon = wire_id.find(':');
  if (colon == std::string_view::npos) return std::string(wire_id);
  std::string_view prefix = wire_id.substr(0, colon);
  auto connected = names_connected_root(prefix, env);
  if (!connected) return base::fail(connected.error());
  if (*connected) return base::fail(fmt::format("{} belongs to root {}, not default", wire_id, prefix));
  return std::string(wire_id);
}

std::string qualify_id_for_root(const OpenRoot& root, std::string_view id) {
  if (root.is_default() || id.empty()) return std::string(id);
  return fmt::format("{}:{}", root.id(), id);
}

NoteMetaRecord qualify_for_root(const OpenRoot& root, store::NoteMeta meta) {
  meta.id = qualify_id_for_root(root, meta.id);
  meta.folder_id = qualify_id_for_root(root, meta.folder_id);
  meta.disk_folder_id = qualify_id_for_root(root, meta.disk_folder_id);
  return meta;
}

FolderMetaRecord qualify_folder_for_root(const OpenRoot& root, store::FolderMeta folder) {
  folder.id = qualify_id_for_root(root, folder.id);
  if (folder.parent_id) folder.parent_id = qualify_id_for_root(root, *folder.parent_id);
  return folder;
}

std::optional<std::string> deep_link(bool available, std::string_view id, std::string_view kind) {
  if (!available) return std::nullopt;
  if (id.find('\\') != std::string_view::npos || platform::files::has_dot_dot_piece(id) ||
      base::has_control_character(id)) {
    return std::nullopt;
  }
  std::string encoded;
  encoded.reserve(id.size());
  for (unsigned char c : id) {
    if (must_escape(c)) {
      encoded += fmt::format("%{:02X}", c);
    } else {
      encoded += static_cast<char>(c);
    }
  }
  return fmt::format("velkin://open?id={}&kind={}", encoded, kind);
}

}  // namespace workspace
