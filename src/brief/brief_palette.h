#pragma once
// Storing the PDF palette the front end resolved for the chosen preset as
// the `resolved` palette of the configuration's theme, so what the runtime
// renders matches what the user sees.
#include <filesystem>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "brief/brief_config.h"

namespace brief::pdf {

// A vault whose configuration is missing or cannot be read has nowhere to
// keep the palette: that is a failure the user must see, not a success.
inline constexpr std::string_view kNoReadableConfig =
    "Orlet has no readable configuration in this vault yet — save the Orlet settings first, then choose the PDF "
    "colors again.";

// Under config.json's writer lock: reads the configuration, answers false
// when the stored resolved palette already equals `palette`, else sets it,
// validates the whole configuration (brief_validation.h) and writes it,
// answering true. Errors: kNoReadableConfig, the lock's sentences, the
// validator's, the writer's.
base::Result<bool> write_pdf_palette_at(const std::filesystem::path& root, const OrletPdfPalette& palette,
                                        base::Clock& clock = base::real_clock());

}  // namespace brief::pdf
