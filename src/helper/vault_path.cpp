#include "helper/vault_path.h"

#include <sys/stat.h>

#include <cerrno>
#include <fmt/core.h>

#include "base/sys_error.h"
#include "base/unicode.h"
#include "store/paths.h"

namespace helper {

std::expected<std::string, RpcError> required_text_arg(const base::Json& args,
                                                       std::string_view key) {
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
      return it->get<std::string>();
    }
  }
  return rpc_fail(400, fmt::format("\"{}\" is required", key));
}

base::Result<VaultPath> parse_vault_path(std::string_view text) {
  VaultPath components;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = text.substr(start, end - start);
    start = end + 1;
    if (piece.empty() || piece == ".") continue;
    if (piece == ".." || piece.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) {
      return base::fail(fmt::format("not a path inside the vault: {}", text));
    }
    components.emplace_back(piece);
  }
  return components;
}

std::expected<VaultPath, RpcError> required_str_arg(const base::Json& args, std::string_view name) {
  if (args.is_object()) {
    auto it = args.find(name);
    if (it != args.end() && it->is_string()) {
      auto parsed = parse_vault_path(it->get_ref<const std::string&>());
      if (!parsed) return rpc_fail(400, parsed.error());
      return *parsed;
    }
  }
  return rpc_fail(400, fmt::format("\"{}\" is required", name));
}

std::expected<void, RpcError> vault_path_policy(const VaultPath& components) {
  for (const std::string& component : components) {
    if (base::ascii_iequals(component, ".git")) {
      return rpc_fail(403, "Velkin never writes inside .git");
    }
  }
  if (!components.empty()) {
    std::string last = base::ascii_lower(components.back());
    if (last.size() >= 5 && last.ends_with(".lock")) {
      return rpc_fail(403, "lock files belong to Velkin's writers");
    }
  }
  return {};
}

std::string join_vault_path(const VaultPath& components, std::size_t count) {
  std::string joined;
  for (std::size_t i = 0; i < components.size() && i < count; ++i) {
    if (i > 0) joined += '/';
    joined += components[i];
  }
  return joined;
}

std::expected<std::filesystem::path, RpcError> resolve_vault_path(const std::filesystem::path& root,
                                                                  const VaultPath& components) {
  auto resolved = corpus::resolve_in_root(root, join_vault_path(components));
  if (!resolved) return rpc_fail(400, resolved.error());
  return *resolved;
}

namespace {

// Makes the first `count` folders of the path, outermost first.
std::expected<void, RpcError> make_folders(const std::filesystem::path& root, const VaultPath& components,
                                           std::size_t count) {
  for (std::size_t n = 1; n <= count; ++n) {
    VaultPath prefix(components.begin(), components.begin() + static_cast<std::ptrdiff_t>(n));
    auto folder = resolve_vault_path(root, prefix);
    if (!folder) return std::unexpected(folder.error());
    struct stat info {};
    if (::lstat(folder->c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) continue;
      return rpc_fail(409, fmt::format("a file already holds {}", join_vault_path(prefix)));
    }
    if (::mkdir(folder->c_str(), 0777) == 0) continue;
    int error = errno;
    if (::lstat(folder->c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    return rpc_fail(500, fmt::format("couldn't create {}: {}", join_vault_path(prefix),
                                     base::system_error_text(error)));
  }
  return {};
}

}  // namespace

std::expected<void, RpcError> ensure_parent_dirs(const std::filesystem::path& root, const VaultPath& components) {
  return make_folders(root, components, components.empty() ? 0 : components.size() - 1);
}

std::expected<void, RpcError> ensure_dirs(const std::filesystem::path& root, const VaultPath& components) {
  return make_folders(root, components, components.size());
}

}  // namespace helper
