#pragma once
// A private temporary folder for one test, removed with everything in it.
#include <filesystem>
#include <string>
#include <string_view>

namespace testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view rel) const { return path_ / rel; }

  // Writes a file below the folder, creating parent folders.
  std::filesystem::path write(std::string_view rel, std::string_view contents) const;
  std::string read(std::string_view rel) const;

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view contents);
// write_file, after creating the folders the file goes in.
void write_file_making_folders(const std::filesystem::path& path, std::string_view contents);

}  // namespace testing_support
