#pragma once
// The SHA-256 of a file's bytes (libcrypto), read in 1 MiB chunks so that a
// large file is never held in memory whole.
#include <filesystem>
#include <string>

#include "base/result.h"

namespace platform {

// 64 lower-case hexadecimal digits. A link in the last place is not
// followed. Errors: the system's text, or the library's when hashing fails.
base::Result<std::string> sha256_file_hex(const std::filesystem::path& path);

}  // namespace platform
