#include "helper/vault_path.h"

#include <fmt/core.h>

#include "base/unicode.h"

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

}  // namespace helper
