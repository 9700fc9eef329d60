/*
 * Stores a resolved PDF palette in the vault's configuration as one locked sequence of read,
 * compare, validate and write. A vault that cannot be opened and a configuration that is absent or
 * unreadable give the same sentence, while validator and writer errors pass through unchanged.
 */
#include "brief/brief_palette.h"

#include "brief/brief_files.h"
#include "brief/brief_storage.h"
#include "brief/brief_validation.h"
#include "platform/lock_file.h"

namespace brief::pdf {

base::Result<bool> write_pdf_palette_at(const std::filesystem::path& root, const OrletPdfPalette& palette,
                                        base::Clock& clock) {
  auto vault = platform::files::RootDir::open(root);
  if (!vault) return base::fail(std::string(kNoReadableConfig));
  auto target = place(*vault, kConfigRel);
  if (!target || !is_file(*vault, kConfigRel)) return base::fail(std::string(kNoReadableConfig));
  return platform::files::with_file_lock(
      *target,
      [&]() -> base::Result<bool> {
        // Read inside the lock, so a change saved by an earlier holder is kept and not overwritten
        // from an older copy.
        auto config = read_config(*target);
        if (!config) return base::fail(std::string(kNoReadableConfig));
        if (config->pdfTheme.resolved && *config->pdfTheme.resolved == palette) return false;
        config->pdfTheme.resolved = palette;
        // The whole configuration is checked, so an invalid field elsewhere also keeps the palette
        // from being stored.
        if (auto refused = validate_config(*config)) return base::fail(std::move(*refused));
        if (auto wrote = write_config(*target, *config); !wrote) return base::fail(std::move(wrote.error()));
        return true;
      },
      clock);
}

}  // namespace brief::pdf
