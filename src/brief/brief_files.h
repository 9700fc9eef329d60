#pragma once
// Where the brief's files live in a vault and the one writer they all go
// through. Every place is reached beneath the vault root's open handle
// (platform/beneath.h), so a folder of the vault swapped for a symbolic link
// can carry neither a read nor a write outside the vault.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/beneath.h"

namespace brief {

// The Orlet home, always derived from the vault root.
inline constexpr std::string_view kOrletHomeRel = ".velkin/orlet";
inline constexpr std::string_view kRoutinesRel = ".velkin/routines";

std::filesystem::path orlet_home(const std::filesystem::path& root);

// The vault root opened for the brief's file work; none when it cannot be
// opened (every reader then falls back as if its files were absent).
std::optional<platform::files::RootDir> open_vault(const std::filesystem::path& root);
// A vault-relative place ("/" separated); none for a malformed one.
std::optional<platform::files::BeneathPath> place(const platform::files::RootDir& root, std::string_view rel);
// Whether the place is a regular file (a link is not followed).
bool is_file(const platform::files::RootDir& root, std::string_view rel);
// Whether the place is a folder (a link is not followed).
bool is_folder(const platform::files::RootDir& root, std::string_view rel);

namespace files {

// Replaces `target` atomically: its folder is created with any missing
// parents ("create {}: {}"), then a ".velkin-orlet-" sibling is written,
// flushed and renamed over it ("temp file in {}: {}", "write {}: {}",
// "sync {}: {}", "rename into {}: {}"); on failure the sibling is removed and
// the old file stays.
base::Status write_atomic(const platform::files::BeneathPath& target, std::string_view bytes);

}  // namespace files

}  // namespace brief
