/*
 * Builds the ordered list of vault roots from one environment variable or from the registry file,
 * and turns it into descriptors for callers. HeadlessEnvironment::from_process takes a snapshot of
 * the environment, load_headless_config picks the source from it, and list_roots adds the marker
 * test to each loaded root. The overloads without arguments supply a fresh snapshot, so the others
 * can run on a hand-made environment. Loading leaves the root folders alone, while list_roots does
 * open them.
 */
#include "workspace/headless_config.h"
#include "base/json.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

#include "base/unicode.h"
#include "platform/app_dirs.h"
#include "platform/beneath.h"
#include "platform/environment.h"
#include "platform/path_ops.h"
#include "vault/registry_file.h"
#include "vault/registry_records.h"

namespace workspace {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> utf8_env(const char* name) {
  auto value = platform::process_getenv(name);
  // A badly encoded value reads like an unset one, so a non-UTF-8 VELKIN_CORPUS_ROOT makes loading
  // go on to the registry instead of failing.
  if (!value || !base::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

HeadlessRoot active_root(fs::path path) {
  return HeadlessRoot{.id = "default", .label = "Notes", .path = std::move(path), .read_only = false, .is_default = true};
}

// Whether the root holds a tavrin.json that is a regular file, looked up in
// the root's own handle. The marker may be a link to a file (it counts like
// the file); nothing else is looked at.
bool marker_is_regular_file(const fs::path& root) {
  // A failure on the way, be it an unresolvable path or a folder that cannot be opened, answers
  // false, so one absent root cannot make list_roots fail.
  std::error_code ec;
  fs::path absolute = platform::files::absolute(root, ec);
  if (ec) return false;
  auto dir = platform::files::RootDir::open(absolute);
  if (!dir) return false;
  auto info = platform::files::stat_in(dir->fd(), "tavrin.json");
  return info && S_ISREG(info->mode);
}

}  // namespace

HeadlessEnvironment HeadlessEnvironment::from_process() {
  HeadlessEnvironment env;
  env.corpus_root = utf8_env("VELKIN_CORPUS_ROOT");
  env.corpus_config = utf8_env("VELKIN_CORPUS_CONFIG");
  auto dir = platform::app_config_dir();
  // A folder named by non-UTF-8 HOME or XDG_CONFIG_HOME counts as no folder.
  if (dir && base::is_valid_utf8(dir->native())) {
    env.config_dir = std::move(*dir);
  } else {
    env.config_dir = base::fail("HOME is unavailable");
  }
  return env;
}

base::Result<std::vector<HeadlessRoot>> load_headless_config(const HeadlessEnvironment& env) {
  // This variable wins outright: when it is set, neither VELKIN_CORPUS_CONFIG nor the registry is
  // consulted. A value of white space only is an error, not a reason to fall back.
  if (env.corpus_root) {
    if (base::trim(*env.corpus_root).empty()) return base::fail("VELKIN_CORPUS_ROOT is empty");
    return std::vector<HeadlessRoot>{active_root(fs::path(*env.corpus_root))};
  }

  fs::path registry;
  // The configuration folder matters only when both variables are unset, so an unavailable HOME
  // does no harm otherwise.
  if (env.corpus_config) {
    registry = *env.corpus_config;
  } else if (env.config_dir) {
    registry = *env.config_dir / "corpus.json";
  } else {
    return base::fail("HOME is unavailable");
  }

  auto config = vault::read_config_with_backup(registry);
  if (!config) return base::fail(fmt::format("Velkin corpus config is missing or invalid: {}", registry.string()));

  std::vector<HeadlessRoot> roots;
  roots.reserve(1 + config->brains.size() + config->folders.size());
  // Only the path is taken from this registry entry; the id and label are fixed by active_root. It
  // must be pushed first, since callers are promised the active vault at the front.
  roots.push_back(active_root(config->corpus.abs_path));
  for (const auto& brain : config->brains) {
    roots.push_back(HeadlessRoot{.id = brain.id,
                                 .label = brain.label,
                                 .path = brain.abs_path,
                                 .read_only = brain.perms == vault::TavrinPerms::ReadOnly,
                                 .is_default = false});
  }
  for (const auto& folder : config->folders) {
    roots.push_back(HeadlessRoot{
        .id = folder.id, .label = folder.label, .path = folder.abs_path, .read_only = false, .is_default = false});
  }
  return roots;
}

base::Result<std::vector<HeadlessRoot>> load_headless_config() {
  return load_headless_config(HeadlessEnvironment::from_process());
}

base::Result<HeadlessRoot> find_root(const std::vector<HeadlessRoot>& roots, std::string_view id) {
  // Ids are not tested for duplicates while loading, so the first match wins: the active vault
  // answers to "default" even if a folder entry carries that id too.
  for (const auto& root : roots) {
    if (root.id == id) return root;
  }
  return base::fail(fmt::format("unknown Velkin root: {}", id));
}

base::Json to_json(const RootDescriptor& root) {
  return base::Json{{"id", root.id},
                    {"isDefault", root.is_default},
                    {"isTavrin", root.is_tavrin},
                    {"label", root.label},
                    {"readOnly", root.read_only}};
}

base::Result<std::vector<RootDescriptor>> list_roots(const HeadlessEnvironment& env) {
  auto roots = load_headless_config(env);
  if (!roots) return base::fail(roots.error());
  std::vector<RootDescriptor> out;
  out.reserve(roots->size());
  for (const auto& root : *roots) {
    bool is_tavrin = marker_is_regular_file(root.path);
    out.push_back(RootDescriptor{.id = root.id,
                                 .label = root.label,
                                 .is_tavrin = is_tavrin,
                                 .read_only = root.read_only,
                                 .is_default = root.is_default});
  }
  return out;
}

base::Result<std::vector<RootDescriptor>> list_roots() { return list_roots(HeadlessEnvironment::from_process()); }

}  // namespace workspace
