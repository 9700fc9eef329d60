/*
 * Fills gaps in a vault from an older installation's folder, and writes the marker that hands the
 * scheduler over. Both entry points open the vault, send their JSON through write_json_at and
 * answer a snapshot taken after the writes. The import goes in a fixed order: configuration,
 * watchlist, creators, pages, then the report, and the first four are taken only where the vault
 * has no such file. A failed write ends the import at once and nothing is rolled back, so a later
 * run finds the finished parts present and goes on with the rest.
 */
#include "brief/brief_legacy.h"

#include "base/json.h"
#include "base/unicode.h"
#include "platform/path_ops.h"
#include "brief/brief_files.h"
#include "brief/brief_health.h"
#include "brief/brief_json.h"
#include "brief/brief_skill.h"
#include "brief/brief_storage.h"
#include "brief/brief_watchlist.h"

namespace brief {

namespace {

base::Status write_json_at(const platform::files::RootDir& vault, std::string_view rel,
                           const base::OrderedJson& value) {
  auto at = place(vault, rel);
  if (!at) return base::fail("invalid path: " + std::string(rel));
  // The absolute path only names the file in the encoding error; the write goes through the placed
  // path.
  auto bytes = json::pretty_bytes(value, at->absolute());
  if (!bytes) return base::fail(std::move(bytes.error()));
  return files::write_atomic(*at, *bytes);
}

// Copies a legacy JSON file into the vault when the vault has none and the
// file reads as JSON; whether it did.
base::Result<bool> copy_json(const platform::files::RootDir& vault, const platform::files::RootDir& old,
                             std::string_view from, std::string_view to) {
  // Whatever is already at the target wins over the older file. A target that cannot be placed
  // also answers false, not an error.
  if (auto at = place(vault, to); !at || platform::files::stat_at(*at)) return false;
  auto source = place(old, from);
  auto value = source ? read_json_file(*source) : std::nullopt;
  // Only a top-level array is taken. A source that is absent, unreadable or holds an object
  // answers false, and the import goes on.
  if (!value || !value->is_array()) return false;
  auto wrote = write_json_at(vault, to, base::OrderedJson::parse(value->dump()));
  if (!wrote) return base::fail(std::move(wrote.error()));
  return true;
}

}  // namespace

base::Result<OrletSnapshot> import_legacy_at(const std::filesystem::path& root,
                                             const std::optional<std::filesystem::path>& legacy) {
  std::error_code ec;
  if (!legacy || !platform::files::is_directory(*legacy, ec)) return base::fail(std::string(kNoLegacyInstall));
  auto vault = platform::files::RootDir::open(root);
  if (!vault) return base::fail(std::move(vault.error()));
  auto old = platform::files::RootDir::open(*legacy);
  if (!old) return base::fail(std::move(old.error()));

  base::OrderedJson report = base::OrderedJson::object();
  report["importedAt"] = now_stamp();
  // A folder name may hold bytes that are not UTF-8, which pretty_bytes refuses; unconverted, they
  // would fail the import at its last step.
  report["from"] = base::to_valid_utf8(legacy->string());
  bool config_done = false;
  if (!is_file(*vault, kConfigRel)) {
    auto stored = store_config(root, legacy_config(*legacy));
    if (!stored) return base::fail(std::move(stored.error()));
    config_done = true;
  }
  report["config"] = config_done;
  bool watchlist_done = false;
  if (!is_file(*vault, kWatchlistRel)) {
    auto source = place(*old, "watchlist.md");
    // An older folder without a readable watchlist leaves the flag false; only a failed write ends
    // the import.
    if (auto text = source ? read_bounded_text(*source) : std::nullopt) {
      auto wrote = write_watchlist_at(root, *text);
      if (!wrote) return base::fail(std::move(wrote.error()));
      watchlist_done = true;
    }
  }
  report["watchlist"] = watchlist_done;
  auto creators = copy_json(*vault, *old, "creators.json", ".velkin/routines/creators.json");
  if (!creators) return base::fail(std::move(creators.error()));
  report["creators"] = *creators;
  auto pages = copy_json(*vault, *old, "watchers.json", ".velkin/routines/pages.json");
  if (!pages) return base::fail(std::move(pages.error()));
  report["pages"] = *pages;
  // Comes last because its flags tell what this run copied; a repeat run records false for what
  // was already there.
  if (auto wrote = write_json_at(*vault, ".velkin/routines/import-report.json", report); !wrote) {
    return base::fail(std::move(wrote.error()));
  }
  return snapshot_at(root, legacy);
}

base::Result<OrletSnapshot> takeover_at(const std::filesystem::path& root) {
  auto vault = platform::files::RootDir::open(root);
  if (!vault) return base::fail(std::move(vault.error()));
  base::OrderedJson marker = base::OrderedJson::object();
  marker["managedBy"] = "velkin";
  // Stamped on every call, so the marker tells the latest takeover and not the first.
  marker["since"] = now_stamp();
  if (auto wrote = write_json_at(*vault, ".velkin/routines/velkin-managed.json", marker); !wrote) {
    return base::fail(std::move(wrote.error()));
  }
  return snapshot_at(root, legacy_root());
}

}  // namespace brief
