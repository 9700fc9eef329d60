/*
 * Decides which vault roots may be used and which places in them may be written. resolve_root
 * matches a requested folder against the registry by canonical path; writable_root builds on it
 * and adds the marker and permission checks. Within a root, writable_target first applies the
 * textual rule of check_writable_rel and then resolves the path beneath the root. The remaining
 * helpers create folders, test for existence and read files through a BeneathPath, turning error
 * numbers into text.
 */
#include "vault/contract_write.h"

#include <errno.h>

#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "platform/path_ops.h"
#include "store/paths.h"
#include "vault/contract_io.h"
#include "vault/folder_detection.h"

namespace vault {
namespace fs = std::filesystem;

namespace {

// An empty path yields nothing, so a blank registry entry can never match a requested root.
std::optional<fs::path> canonical_or_none(const fs::path& path) {
  if (path.empty()) return std::nullopt;
  std::error_code ec;
  fs::path canonical = platform::files::canonical(path, ec);
  if (ec) return std::nullopt;
  return canonical;
}

// Every registered root folder, in the registry's order: the active vault,
// the linked vaults, the linked folders.
std::vector<std::string> registered_roots(const vault::CorpusConfig& config) {
  std::vector<std::string> roots;
  roots.push_back(config.corpus.abs_path);
  for (const auto& brain : config.brains) roots.push_back(brain.abs_path);
  for (const auto& folder : config.folders) roots.push_back(folder.abs_path);
  return roots;
}

// The character after the area must be a slash, so "chats/a.md" is inside "chats" but
// "chats-old/a.md" is not.
bool begins_area(std::string_view rel, std::string_view area) {
  return rel == area || (rel.starts_with(area) && rel.size() > area.size() && rel[area.size()] == '/');
}

}  // namespace

base::Result<fs::path> resolve_root(const ContractEnv& env, std::string_view root) {
  const fs::path given{std::string(root)};
  // A folder that cannot be resolved gets the same answer as one that is not registered.
  auto wanted = canonical_or_none(given);
  if (!wanted) return base::fail(fmt::format("not a registered vault root: {}", root));
  vault::CorpusConfig config = env.load_registry ? env.load_registry() : vault::CorpusConfig{};
  for (const std::string& candidate : registered_roots(config)) {
    auto canonical = canonical_or_none(fs::path(candidate));
    if (!canonical || *canonical != *wanted) continue;
    // Resolved afresh after the match, so a folder that vanished during the lookup fails with its
    // own message.
    std::error_code ec;
    fs::path again = platform::files::canonical(given, ec);
    if (ec) return base::fail(fmt::format("bad vault root {}: {}", root, ec.message()));
    return again;
  }
  return base::fail(fmt::format("not a registered vault root: {}", root));
}

base::Result<fs::path> writable_root(const ContractEnv& env, std::string_view root) {
  auto resolved = resolve_root(env, root);
  if (!resolved) return resolved;
  vault::CorpusConfig config = env.load_registry ? env.load_registry() : vault::CorpusConfig{};

  // Both outcomes return here, so the active vault is judged by its marker alone, and a second
  // entry for the same folder among the linked vaults cannot make it writable.
  if (auto active = canonical_or_none(fs::path(config.corpus.abs_path)); active && *active == *resolved) {
    auto marker = read_contract_marker(*resolved);
    if (marker && !marker->second) return resolved;
    return base::fail(std::string(kReadOnlyVault));
  }
  // Linked folders are absent from this search: resolve_root accepts them, but they end in the
  // read-only refusal unless the same folder is also a linked vault with ChatsInbox.
  for (const auto& brain : config.brains) {
    if (brain.perms != TavrinPerms::ChatsInbox) continue;
    auto folder = canonical_or_none(fs::path(brain.abs_path));
    if (!folder || *folder != *resolved) continue;
    // The contract version is not examined for a linked vault: linking
    // already recorded "read-only" for a vault whose version is out of range.
    if (read_contract_marker(*resolved)) return resolved;
  }
  return base::fail(std::string(kReadOnlyVault));
}

base::Status check_writable_rel(std::string_view rel) {
  std::string_view rest = rel;
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  // ".." is refused anywhere in the text, even inside a name such as "chats/a..b.md". Leading
  // slashes are ignored for this test only; the caller's rel stays unchanged.
  bool allowed = rest.find("..") == std::string_view::npos &&
                 (begins_area(rest, "chats") || begins_area(rest, "wiki/_inbox") || begins_area(rest, "wiki/_secure"));
  if (allowed) return {};
  return base::fail(fmt::format(
      "velkin only writes chats, Library intake, and secure notes here — the rest of this vault's reference layer "
      "is read-only (refused: {})",
      rel));
}

base::Result<platform::files::BeneathPath> writable_target(const platform::files::RootDir& root, std::string_view rel) {
  // The area rule comes first, so a refused path never reaches the resolver.
  if (auto allowed = check_writable_rel(rel); !allowed) return base::fail(std::move(allowed.error()));
  return store::resolve_in_root(root, rel);
}

base::Result<platform::files::BeneathPath> writable_target(const fs::path& root, std::string_view rel) {
  if (auto allowed = check_writable_rel(rel); !allowed) return base::fail(std::move(allowed.error()));
  return store::resolve_in_root(root, rel);
}

base::Status create_folder(const platform::files::BeneathPath& folder) {
  if (auto made = platform::files::create_folders(folder); !made) return base::fail(os_error_text(made.error()));
  return {};
}

// False means the metadata could not be read, which covers failures such as denied access as well
// as a missing entry.
bool path_exists(const platform::files::BeneathPath& place) {
  return metadata_readable(place);
}

base::Result<std::optional<std::string>> read_vault_file(const platform::files::BeneathPath& file) {
  auto fd = platform::files::open_regular(file);
  if (!fd) {
    // Success without a value means missing, which callers can tell apart from an empty file;
    // other errors stay failures.
    if (fd.error() == ENOENT) return std::optional<std::string>();
    return base::fail(fd.error() == EINVAL ? std::string("not a regular file") : os_error_text(fd.error()));
  }
  auto bytes = platform::files::read_descriptor(fd->get());
  if (!bytes) return base::fail(os_error_text(bytes.error()));
  return std::optional<std::string>(std::move(*bytes));
}

}  // namespace vault
