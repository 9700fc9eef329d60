#pragma once
// The switch every Librarian write checks first: moving a note into an area,
// filing by its `area` field, writing an area index page, writing an
// organizer-managed front-matter field.
#include <string>

#include "base/result.h"

namespace organizer {

inline constexpr const char* kLibrarianOffSentence = "This vault's Librarian is off \u2014 nothing files or enriches it.";

// Decides from the read of the vault's settings file (a missing file reads
// as "{}"): a failed read refuses; text that is not a JSON object, or has no
// boolean "brainEnabled", leaves the Librarian on; "brainEnabled": false
// refuses. Writes nothing.
base::Status librarian_enabled(const base::Result<std::string>& settings_text);

}  // namespace organizer
