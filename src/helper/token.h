#pragma once
// The pairing token that a browser page presents as "Bearer <token>". It is
// kept in the file "token" of the configuration folder, owner-only.
#include <cstddef>
#include <filesystem>
#include <string>

#include "base/result.h"

namespace helper {

inline constexpr std::size_t kMinTokenBytes = 32;

// A random version-4 UUID in its 32-digit lower-case form without hyphens.
std::string new_uuid_simple();

// 64 lower-case hexadecimal digits: two random UUIDs back to back.
std::string mint_token();

// Reuses the token in <config_dir>/token when it is readable UTF-8 of at least
// 32 bytes after trimming, owner-only and ours; otherwise (or when `reset` is
// set) mints a new one and writes it. A file with the wrong mode or owner is
// refused, never repaired.
base::Result<std::string> load_or_mint_token(const std::filesystem::path& config_dir, bool reset);

}  // namespace helper
