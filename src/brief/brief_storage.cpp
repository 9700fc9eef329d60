/*
 * Saves a configuration in a fixed order: open the vault, make the folder, then merge, validate
 * and write under the file's lock. write_config_at adds the steps that follow a successful save,
 * and any earlier failure returns before them.
 */
#include "brief/brief_storage.h"

#include "base/sys_error.h"
#include "brief/brief_files.h"
#include "brief/brief_runtime.h"
#include "brief/brief_snapshot.h"
#include "brief/brief_validation.h"
#include "platform/lock_file.h"

namespace brief {

base::Status write_config(const platform::files::BeneathPath& target, const OrletConfig& config) {
  // Serialising comes before the write, so a failure here leaves the existing file untouched.
  auto bytes = config_file_bytes(config, target.absolute());
  if (!bytes) return base::fail(std::move(bytes.error()));
  return files::write_atomic(target, *bytes);
}

base::Result<OrletConfig> store_config(const std::filesystem::path& root, OrletConfig config, base::Clock& clock) {
  auto vault = platform::files::RootDir::open(root);
  if (!vault) return base::fail(std::move(vault.error()));
  auto target = place(*vault, kConfigRel);
  if (!target) return base::fail("invalid path: " + std::string(kConfigRel));
  // The lock file lies beside the target, so the folder has to exist before the lock is taken.
  if (auto made = platform::files::create_folders(target->parent()); !made) {
    return base::fail("create " + target->parent().absolute().string() + ": " +
                      base::system_error_text(made.error()));
  }
  return platform::files::with_file_lock(
      *target,
      [&]() -> base::Result<OrletConfig> {
        if (!config.pdfTheme.resolved) {
          // Read inside the lock, so no other lock holder can replace the palette between this
          // read and the write.
          if (auto stored = read_config(*target); stored && stored->pdfTheme.resolved) {
            config.pdfTheme.resolved = stored->pdfTheme.resolved;
          }
        }
        // Runs after the merge so that a palette carried over from the stored file is checked too.
        if (auto refused = validate_config(config)) return base::fail(std::move(*refused));
        if (auto wrote = write_config(*target, config); !wrote) return base::fail(std::move(wrote.error()));
        return config;
      },
      clock);
}

base::Result<OrletSnapshot> write_config_at(const std::filesystem::path& root, OrletConfig config) {
  auto stored = store_config(root, std::move(config));
  if (!stored) return base::fail(std::move(stored.error()));
  brief::routines::mirror_shared_default("config.json", root / kConfigRel);
  return snapshot_at(root, legacy_root());
}

}  // namespace brief
