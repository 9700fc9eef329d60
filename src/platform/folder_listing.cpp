/*
 * Constructing the iterator already reads the first entry, so it is never advanced.
 */
#include "platform/folder_listing.h"

namespace platform::files {

bool has_entries(const std::filesystem::path& folder, std::error_code& ec) {
  std::filesystem::directory_iterator it(folder, ec);
  return !ec && it != std::filesystem::directory_iterator();
}

}  // namespace platform::files
