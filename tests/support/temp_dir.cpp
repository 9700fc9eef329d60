/*
 * Creates a uniquely named folder per TempDir and deletes it on destruction, with whole-file read
 * and write helpers that work in binary mode. The helpers throw when a file cannot be opened,
 * while the destructor ignores errors.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
  // mkdtemp overwrites the X's in place, so pattern must be a mutable string and holds the real
  // name afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "velkin-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // Canonical, so tests comparing paths are not fooled by a symlinked /tmp.
  path_ = std::filesystem::canonical(pattern);
}

TempDir::~TempDir() {
  // Error codes instead of exceptions, since throwing from a destructor would end the test
  // program.
  std::error_code ec;
  // Make read-only folders removable again before removing everything.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // is_directory follows links, so without the second test a link's target outside the folder
    // would have its permissions changed.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
  }
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(std::string_view rel, std::string_view contents) const {
  auto target = path_ / rel;
  write_file_making_folders(target, contents);
  return target;
}

std::string TempDir::read(std::string_view rel) const { return read_file(path_ / rel); }

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  // An empty file makes this insertion set failbit on out, but str() still returns "".
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::filesystem::path& path, std::string_view contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

void write_file_making_folders(const std::filesystem::path& path, std::string_view contents) {
  std::filesystem::create_directories(path.parent_path());
  write_file(path, contents);
}

}  // namespace testing_support
