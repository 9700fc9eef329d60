/*
 * Creates a fresh vault in a folder, or copies one folder into another, and ends both operations
 * by activating the result. Each blocking operation holds the vault config lock until it returns
 * and puts its folders through the grant check and then the privileged-folder check before writing
 * to them. Creation goes from folders to starter notes, .gitignore, marker and settings, and
 * activates last, when all of these are on disk. The text builders touch no files, so the order of
 * writes is decided in corpus_init_tavrin_blocking alone.
 */
#include "vault/new_vault.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/json.h"
#include "base/random.h"
#include "base/strict_json.h"
#include "base/sys_error.h"
#include "platform/path_ops.h"
#include "platform/readers.h"
#include "store/gitignore.h"
#include "store/note_files.h"
#include "store/settings_files.h"
#include "store/stamps.h"
#include "vault/active_vault.h"
#include "vault/copy_vault_tree.h"
#include "vault/folder_detection.h"
#include "vault/picked_folder_report.h"
#include "vault/registry_edits.h"
#include "vault/vault_marker.h"
#include "vault/vault_activation.h"
#include "vault/welcome_lessons.h"

namespace vault {
namespace fs = std::filesystem;

namespace {

// One folder with its missing parents, 0777 before the umask; the system's
// text alone on failure.
base::Status new_vault_make_folder(const fs::path& folder) {
  std::error_code ec;
  platform::files::create_directories(folder, ec);
  if (ec) return base::fail(base::system_error_text(ec));
  return {};
}

}  // namespace

std::string new_vault_id() {
  unsigned char bytes[16];
  base::random_bytes(bytes, sizeof bytes);
  // The high four bits become the version digit 4 and the low four stay random: 0xB7 turns into
  // 0x47, so the third group starts with 4.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  // The top two bits become the variant 10: 0xF3 turns into 0xB3, so the fourth group starts with
  // 8, 9, a or b.
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  std::string hex;
  for (int i = 0; i < 16; ++i) {
    // A hyphen before bytes 4, 6, 8 and 10 gives groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) hex += '-';
    hex += fmt::format("{:02x}", bytes[i]);
  }
  return "qv_" + hex;
}

std::string new_vault_marker_text(std::string_view id, std::string_view stamp) {
  base::Json marker = {
      {"apps", {{"velkin", {{"connectedAt", stamp}, {"role", "chat-system"}}}}},
      {"contract", "3.8"},
      {"createdAt", stamp},
      {"id", id},
      {"selfHeal", true},
  };
  return base::pretty(marker) + "\n";
}

std::string new_vault_settings_text(std::string_view existing, bool brain_enabled) {
  base::Json settings;
  // Text that does not parse, or parses to something like [1], is replaced whole, because the
  // assignments below need an object. In a parsed object, keys not named below keep their values.
  if (auto parsed = base::parse_strict(existing); parsed && parsed->is_object()) {
    settings = std::move(*parsed);
  } else {
    settings = base::Json{{"v", 1}};
  }
  settings["brainEnabled"] = brain_enabled;
  // The text may have been carried over from the previous vault, and its flag must not count for
  // the new one.
  settings.erase("vaultWelcomeSeen");
  settings["sidebarCollapsed"] = false;
  settings["sidebarMode"] = "notes";
  settings["sidebarView"] = "home";
  return base::pretty(settings) + "\n";
}

base::Result<std::string> corpus_init_tavrin_blocking(const VaultHost& host, const fs::path& path,
                                                      bool brain_enabled) {
  auto lock = take_vault_config_lock();
  auto granted = require_granted_folder(host, path);
  if (!granted) return base::fail(std::move(granted.error()));
  // Later steps use the path the grant check returned, not the caller's, so the checks and the
  // writes concern the same folder.
  const fs::path root = std::move(*granted);
  if (auto refused = reject_privileged_folder(host, root); !refused) return base::fail(std::move(refused.error()));
  // The callback is optional. It runs before the first write, so a failed save leaves the picked
  // folder as it was.
  if (host.save_windows) {
    if (auto saved = host.save_windows(); !saved) return base::fail(std::move(saved.error()));
  }
  std::error_code ec;
  // A folder that does not exist yet skips the emptiness test and is created just below.
  if (platform::files::exists(root, ec) && !vault::folder_is_empty(root))
    return base::fail(std::string(kPickEmptyFolder));

  if (auto made = new_vault_make_folder(root); !made) return base::fail(std::move(made.error()));
  // Once the first of these exists, another attempt on the same folder fails the emptiness check
  // above, since their names have no leading dot.
  for (std::string_view rel : kVaultSkeleton) {
    if (auto made = new_vault_make_folder(root / rel); !made) return base::fail(std::move(made.error()));
  }

  // The starter files go through their owners in the store, each under its
  // lock file, from one handle on the new root.
  auto dir = platform::files::RootDir::open(root);
  if (!dir) return base::fail(std::move(dir.error()));
  // The welcome text is the catalog's first lesson, so the catalog must not be empty.
  const std::pair<std::string_view, std::string> starters[] = {
      {"inbox.md", std::string(kInboxStarter)},
      {"MAP.md", std::string(kMapStarter)},
      {kWelcomeNoteRel, vault::welcome::catalog().front().body},
  };
  for (const auto& [name, text] : starters) {
    if (auto written = store::write_note_file(*dir, name, text, base::real_clock()); !written) {
      return base::fail(std::move(written.error()));
    }
  }
  // A .gitignore the folder already had is the user's: it keeps its lines.
  if (auto written = store::gitignore_ensure_lines(*dir, kGitignoreLines, base::real_clock()); !written) {
    return base::fail(std::move(written.error()));
  }

  const std::string stamp = store::now_stamp();
  // The marker follows the folders and notes, so a failure in any of those returns before this
  // call has marked the folder as a vault.
  if (auto written = vault::inspect::write_tavrin_marker(*dir, new_vault_marker_text(new_vault_id(), stamp));
      !written) {
    return base::fail(std::move(written.error()));
  }

  // This must precede the activation: the configured root still names the previous vault, whose
  // settings are the ones to carry.
  if (has_existing_setup(host.folders)) {
    if (auto carried = store::carry_vault_settings(configured_root_path(host.folders), root); !carried) {
      return base::fail(std::move(carried.error()));
    }
  }
  fs::path dot = root / ".velkin";
  platform::files::create_directories(dot, ec);
  if (ec) return base::fail(fmt::format("create {}: {}", dot.string(), base::system_error_text(ec)));
  std::string existing_settings;
  // Read after the carry, so carried values are the base of the update. A failed read leaves the
  // text empty and is not an error.
  if (auto read = platform::files::read_file_bytes(dot / "settings.json")) existing_settings = std::move(*read);
  if (auto written = store::write_vault_settings(*dir, new_vault_settings_text(existing_settings, brain_enabled));
      !written) {
    return base::fail(std::move(written.error()));
  }

  if (auto activated = activate_vault_path_live(host, root, false); !activated) {
    return base::fail(std::move(activated.error()));
  }
  // A missing callback and a null registry end in the same error, by which time the new vault is
  // already active.
  std::shared_ptr<store::CorpusState> registry = host.registry ? host.registry() : nullptr;
  if (!registry) return base::fail(fmt::format("corpus root unavailable: {}", store::kDefaultRootId));
  return welcome_note_wire_id(*registry);
}

base::Status import_vault_copy_blocking(const VaultHost& host, const fs::path& source, const fs::path& destination) {
  auto lock = take_vault_config_lock();
  auto from = require_granted_folder(host, source);
  if (!from) return base::fail(std::move(from.error()));
  auto to = require_granted_folder(host, destination);
  if (!to) return base::fail(std::move(to.error()));
  if (auto refused = reject_privileged_folder(host, *from); !refused) return refused;
  if (auto refused = reject_privileged_folder(host, *to); !refused) return refused;
  if (host.save_windows) {
    if (auto saved = host.save_windows(); !saved) return saved;
  }
  // The kind is taken from the source before the copy, and a source that cannot be inspected stops
  // the import with nothing copied.
  auto report = vault::inspect::inspect_vault_path(*from);
  if (!report) return base::fail(std::move(report.error()));
  if (auto copied = copy_vault_tree(*from, *to); !copied) return copied;
  // The last argument is true for the kinds "markdown" and "empty", and false for "tavrin".
  auto activated = activate_vault_path_live(host, *to, report->kind != "tavrin");
  if (!activated) return base::fail(std::move(activated.error()));
  return {};
}

}  // namespace vault
