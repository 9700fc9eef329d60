#pragma once
// The first look at a vault that starts being served: opened read-only and
// walked, so its secure notes join the process-wide fingerprints that keep
// their text away from agents and the web.
#include <filesystem>

namespace helper {

// Never fails its caller; a problem is one line on standard error and the
// vault is served all the same.
void open_vault(const std::filesystem::path& root);

}  // namespace helper
