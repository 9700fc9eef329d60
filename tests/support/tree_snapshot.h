#pragma once
// What a folder outside a vault holds, for tests that must prove nothing
// reached it: every entry below it by relative path, with a file's bytes, a
// link's target, or "<folder>" for a folder. Links are recorded, not followed.
#include <filesystem>
#include <map>
#include <string>

#include "support/temp_dir.h"

namespace testing_support {

inline std::map<std::string, std::string> tree_snapshot(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string rel = fs::relative(it->path(), folder).string();
    if (it->is_symlink()) {
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      out[rel] = "<folder>";
    } else {
      out[rel] = read_file(it->path());
    }
  }
  return out;
}

}  // namespace testing_support
