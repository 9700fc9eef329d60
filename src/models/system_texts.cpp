#include "models/system_texts.h"

#include "platform/readers.h"

namespace localmodel {

SystemTextReader real_system_texts() {
  return [](const std::filesystem::path& path) { return fsutil::read_utf8_file(path); };
}

}  // namespace localmodel
