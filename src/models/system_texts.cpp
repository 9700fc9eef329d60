/*
 * Backs the system-text seam with the platform's UTF-8 file reader.
 */
#include "models/system_texts.h"

#include "platform/readers.h"

namespace models {

SystemTextReader real_system_texts() {
  return [](const std::filesystem::path& path) { return platform::files::read_utf8_file(path); };
}

}  // namespace models
