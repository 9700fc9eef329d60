#include "helper/vault_path.h"
#include "base/json.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <fmt/core.h>

#include "base/sys_error.h"
#include "base/unicode.h"
#include "platform/relative_path.h"
#include "platform/descriptor_calls.h"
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
  // Clients may start a path with "/" or "./"; a backslash or a colon could
  // name another place on some systems, so they are refused with ".." and NUL.
  auto pieces = platform::files::split_relative(text, {.refuse_explicit_start = false, .refused_characters = "\\:"});
  if (!pieces) return base::fail(fmt::format("not a path inside the vault: {}", text));
  return VaultPath(pieces->begin(), pieces->end());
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

std::expected<platform::files::RootDir, RpcError> open_vault_root(const std::filesystem::path& root) {
  auto opened = platform::files::RootDir::open(root);
  if (!opened) return rpc_fail(500, std::move(opened.error()));
  return std::move(*opened);
}

std::expected<platform::files::BeneathPath, RpcError> resolve_vault_path(const platform::files::RootDir& root,
                                                                const VaultPath& components) {
  std::string rel = join_vault_path(components);
  // A path that exists whole and holds no link is found by one openat2 from
  // the root's handle (RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS; the last
  // component is opened as itself and must not be a link either). Anything
  // else (a missing component, a link, an error) is inspected step by step,
  // which names the refusal.
  if (auto place = platform::files::BeneathPath::from_relative(root, rel); place && !place->is_root()) {
    if (auto found = platform::files::open_at(*place, O_PATH)) {
      struct stat info {};
      if (platform::files::stat_fd(found->get(), &info) == 0 && !S_ISLNK(info.st_mode)) return std::move(*place);
    }
  }
  auto resolved = store::resolve_in_root(root, rel);
  if (!resolved) return rpc_fail(400, resolved.error());
  return std::move(*resolved);
}

namespace {

// Opens a folder in `at` as a handle to descend through, never through a link.
int open_step(int at, const std::string& name) {
  return platform::files::open_name(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Why the folder of the path's first `count` components could not be
// entered or made in `at`, the handle of the folder above it; `error` is the
// failure that stopped it.
RpcError blocked(const platform::files::RootDir& root, int at, const VaultPath& components, std::size_t count,
                 int error) {
  std::string prefix = join_vault_path(components, count);
  struct stat info {};
  if (platform::files::stat_name(at, components[count - 1].c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(info.st_mode)) return RpcError{400, fmt::format("refusing symlink inside the corpus: {}", prefix)};
    if (!S_ISDIR(info.st_mode)) return RpcError{409, fmt::format("a file already holds {}", prefix)};
  } else if (int inspect_error = errno; inspect_error != ENOENT) {
    return RpcError{400, fmt::format("inspect {}: {}", (root.path() / prefix).string(),
                                     base::system_error_text(inspect_error))};
  }
  return RpcError{500, fmt::format("couldn't create {}: {}", prefix, base::system_error_text(error))};
}

// Makes the first `count` folders of the path, outermost first: each is
// opened (or made, then opened) in the handle of the one above it, so the
// cost is one step per level and nothing is made where a link leads.
std::expected<void, RpcError> make_folders(const platform::files::RootDir& root, const VaultPath& components,
                                           std::size_t count) {
  platform::files::UniqueFd current;
  int at = root.fd();
  for (std::size_t n = 0; n < count; ++n) {
    const std::string& name = components[n];
    int fd = open_step(at, name);
    if (fd < 0 && errno == ENOENT) {
      // Made by someone else meanwhile is fine: the open below finds it.
      int made = platform::files::make_folder_name(at, name.c_str(), 0777) == 0 ? 0 : errno;
      fd = open_step(at, name);
      if (fd < 0) return std::unexpected(blocked(root, at, components, n + 1, made != 0 ? made : errno));
    } else if (fd < 0) {
      return std::unexpected(blocked(root, at, components, n + 1, errno));
    }
    current = platform::files::UniqueFd(fd);
    at = current.get();
  }
  return {};
}

std::size_t parent_count(const VaultPath& components) { return components.empty() ? 0 : components.size() - 1; }

}  // namespace

std::expected<void, RpcError> ensure_parent_dirs(const platform::files::RootDir& root, const VaultPath& components) {
  return make_folders(root, components, parent_count(components));
}

std::expected<void, RpcError> ensure_parent_dirs(const std::filesystem::path& root, const VaultPath& components) {
  auto opened = open_vault_root(root);
  if (!opened) return std::unexpected(opened.error());
  return ensure_parent_dirs(*opened, components);
}

std::expected<void, RpcError> ensure_dirs(const platform::files::RootDir& root, const VaultPath& components) {
  return make_folders(root, components, components.size());
}

std::expected<void, RpcError> ensure_dirs(const std::filesystem::path& root, const VaultPath& components) {
  auto opened = open_vault_root(root);
  if (!opened) return std::unexpected(opened.error());
  return ensure_dirs(*opened, components);
}

}  // namespace helper
