/*
 * Keeps track of which folder is served, as recorded in vault.json. current() compares the file's
 * modification time with the cached stamp and reads the file again when they differ, while
 * choose() runs the folder picker, writes a new record and updates the cache itself. Both hand a
 * newly served root to the opener. A record is believed only after check_vault_root has tested it
 * again, so a folder that has vanished counts as no vault.
 */
#include "base/sys_error.h"
#include "base/json.h"
#include "helper/served_vault.h"

#include <sys/stat.h>

#include <fmt/core.h>

#include "base/strict_json.h"
#include "base/unicode.h"
#include "platform/descriptor_calls.h"
#include "platform/path_ops.h"
#include "helper/config_dir.h"
#include "helper/folder_picker.h"
#include "helper/token.h"
#include "store/readers.h"

namespace helper {

namespace fs = std::filesystem;

namespace {

// Component-wise prefix test, so "/a/bc" does not count as inside "/a/b".
bool starts_with_path(const fs::path& path, const fs::path& prefix) {
  auto it = path.begin();
  for (const fs::path& part : prefix) {
    if (part.empty()) continue;  // a trailing separator adds an empty element
    // A path that ends before the prefix does is not inside it; a path equal to the prefix is.
    if (it == path.end() || *it != part) return false;
    ++it;
  }
  return true;
}


}  // namespace

ServedVault::ServedVault(fs::path vault_json, FolderPicker picker, VaultOpener opener)
    : vault_json_(std::move(vault_json)), picker_(std::move(picker)), opener_(std::move(opener)) {}

std::optional<ServedVault::Stamp> ServedVault::read_stamp() const {
  struct stat st {};
  if (platform::files::stat_path_following(vault_json_.c_str(), &st) != 0) return std::nullopt;
  return Stamp{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

void ServedVault::open(const fs::path& root) const {
  if (opener_) opener_(root);
}

std::optional<VaultConfig> ServedVault::current() {
  // The stamp is taken before the file is read. If the file changes in between, the older stamp is
  // cached and the next call reads again.
  std::optional<Stamp> now = read_stamp();
  std::lock_guard lock(cache_mutex_);
  if (stamp_) {
    // The file was there and is gone, so the vault is forgotten along with its stamp.
    if (!now) {
      current_.reset();
      stamp_.reset();
      return std::nullopt;
    }
    // With no vault cached, the file is checked again even if unchanged, so a root folder that
    // appears later is picked up.
    if (*now == *stamp_ && current_) return current_;
  } else if (!now) {
    return current_;
  }
  std::optional<VaultConfig> fresh = check_vault_root(vault_json_);
  // A rewritten file that names the same root and id refreshes the stamp without another opening.
  if (fresh && (!current_ || current_->root != fresh->root || current_->id != fresh->id)) {
    // Runs with cache_mutex_ held, so the opener must return quickly and must not call back into
    // current().
    open(fresh->root);
  }
  stamp_ = now;
  current_ = fresh;
  return current_;
}

RpcResult ServedVault::choose() {
  {
    std::lock_guard lock(picker_mutex_);
    // A flag, not a held lock, marks the open picker, so a second request is refused at once
    // instead of waiting for the first to finish.
    if (picker_open_) return rpc_fail(409, "The folder picker is already open on this computer.");
    picker_open_ = true;
  }
  // Without a picker the result is the same as a cancelled one: a null reply and no change.
  base::Result<std::optional<std::string>> picked =
      picker_ ? picker_() : base::Result<std::optional<std::string>>(std::nullopt);
  {
    std::lock_guard lock(picker_mutex_);
    picker_open_ = false;
  }
  if (!picked) return rpc_fail(500, picked.error());
  if (!*picked) return base::Json(nullptr);
  auto chosen = choose_vault(vault_json_, **picked);
  if (!chosen) return rpc_fail(400, chosen.error());
  open(chosen->root);
  std::optional<Stamp> now = read_stamp();
  {
    // Caching the new vault with its stamp lets the next current() return it without reading the
    // file or opening it a second time.
    std::lock_guard lock(cache_mutex_);
    current_ = *chosen;
    stamp_ = now;
  }
  return vault_info(*chosen);
}

std::unique_ptr<ServedVault> load_vault_config(const fs::path& config_dir, VaultOpener opener) {
  auto holder = std::make_unique<ServedVault>(config_dir / "vault.json", pick_folder,
                                              std::move(opener));
  // Reads the record now, so a vault chosen in an earlier run starts opening before the first
  // request.
  holder->current();
  return holder;
}

std::optional<VaultConfig> check_vault_root(const fs::path& vault_json) {
  auto text = platform::files::read_utf8_file(vault_json);
  if (!text) return std::nullopt;
  auto parsed = base::parse_strict(*text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto root_it = parsed->find("root");
  auto id_it = parsed->find("id");
  if (root_it == parsed->end() || !root_it->is_string()) return std::nullopt;
  if (id_it == parsed->end() || !id_it->is_string()) return std::nullopt;
  std::error_code ec;
  fs::path root = platform::files::canonical(root_it->get<std::string>(), ec);
  if (ec || !platform::files::is_directory(root, ec) || ec) return std::nullopt;
  // Tested on each load as well as on choosing, since the file may have been edited or folders
  // moved since.
  if (config_inside_root(root, vault_json)) return std::nullopt;
  std::string id = id_it->get<std::string>();
  if (id.empty()) return std::nullopt;
  return VaultConfig{root, id};
}

bool config_inside_root(const fs::path& root, const fs::path& vault_json) {
  fs::path parent = vault_json.parent_path();
  // With no parent folder to compare, the answer is yes, which makes both callers refuse the root.
  if (parent.empty()) return true;
  std::error_code ec;
  fs::path canonical = platform::files::canonical(parent, ec);
  // The config folder may not exist yet, in which case its path is compared as given.
  if (ec) canonical = parent;
  return starts_with_path(canonical, root);
}

base::Result<VaultConfig> choose_vault(const fs::path& vault_json, const std::string& folder) {
  std::error_code ec;
  fs::path root = platform::files::canonical(fs::path(folder), ec);
  if (ec) return base::fail(fmt::format("couldn't open {}: {}", folder, base::system_error_text(ec)));
  if (!platform::files::is_directory(root, ec)) {
    return base::fail(fmt::format("{} is not a folder", root.string()));
  }
  // "/" has a root but nothing after it, so it is refused here.
  if (!root.has_relative_path()) {
    return base::fail("a whole drive can't be a vault — choose a folder");
  }
  if (config_inside_root(root, vault_json)) {
    return base::fail(fmt::format(
        "{} holds Velkin Helper's own settings — choose the folder your notes are in, not one "
        "above it",
        root.string()));
  }
  std::string id;
  // Choosing the same folder again keeps its id, so pages that already hold that id still pass the
  // router's vaultId check. Another folder, or an unusable record, gets a new one.
  if (auto existing = check_vault_root(vault_json); existing && existing->root == root) {
    id = existing->id;
  } else {
    id = "hv_" + new_uuid_simple();
  }
  fs::path config_dir = vault_json.parent_path();
  if (config_dir.empty()) return base::fail("no config directory");
  if (auto made = create_config_dir(config_dir); !made) return base::fail(made.error());
  base::OrderedJson record;
  record["id"] = id;
  record["root"] = root.string();
  if (auto written = write_owner_only(vault_json, base::pretty(record) + "\n"); !written) {
    return base::fail(written.error());
  }
  return VaultConfig{root, id};
}

base::Json vault_info(const VaultConfig& vault) {
  fs::path name_part = vault.root.filename();
  // File names are raw bytes and needn't be UTF-8, which JSON text requires.
  std::string name = base::to_valid_utf8(name_part.string());
  bool empty = true;
  std::error_code ec;
  // A folder that cannot be opened is not shown as empty; one whose listing
  // fails part way is judged on the entries read before the failure.
  std::vector<fs::directory_entry> entries = platform::files::folder_entries(vault.root, ec);
  if (ec && entries.empty()) {
    empty = false;
  } else {
    for (const fs::directory_entry& each : entries) {
      std::string entry = each.path().filename().string();
      // These two entries don't count as content, so a folder that holds nothing else is still
      // reported as empty.
      if (entry == ".velkin" || entry == ".DS_Store") continue;
      empty = false;
      break;
    }
  }
  return base::Json{{"empty", empty}, {"id", vault.id}, {"name", name}};
}

}  // namespace helper
