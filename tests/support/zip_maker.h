#pragma once
// Zip archives built in memory for tests of code that unpacks downloads,
// including the entries such code must refuse (names that climb out,
// absolute names, links).
#include <string>
#include <vector>

namespace testing_support {

struct ZipEntry {
  enum class Kind { file, folder, symlink };
  std::string name;
  // A file's bytes, or a link's target.
  std::string contents;
  Kind kind = Kind::file;
  int mode = 0644;
};

// The archive's bytes; entries are written in order, names exactly as given.
std::string make_zip(const std::vector<ZipEntry>& entries);

}  // namespace testing_support
