#pragma once
// Whole-file readers by path, for files outside a vault or already checked;
// a file beneath a vault root is read with read_file_bytes(BeneathPath)
// (beneath.h) instead.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace platform::files {

// The file's complete bytes, or the system error (ENOENT for an absent file).
std::expected<std::string, std::error_code> read_file_bytes(const std::filesystem::path& path);
// The same, refusing (ELOOP) a final symbolic link: for vault files whose
// path was checked, so a link swapped in after the check is not followed out.
std::expected<std::string, std::error_code> read_file_bytes_no_follow(const std::filesystem::path& path);
// The file's text when it can be read and is valid UTF-8; none otherwise.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace platform::files
