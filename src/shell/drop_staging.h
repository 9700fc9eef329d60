#pragma once
// The staging area of drops that bring no file paths (raw image data, file
// promises): the folder "velkin-drops" in the per-user temporary folder
// (platform/user_temp_dir.h), holding one folder per such drop named by a
// fresh UUID. Both are made with mode 0700. Staged files stay after the drop
// (the front end imports from them) until a later drop sweeps entries more
// than a day old.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"

namespace shell::drag {

inline constexpr std::string_view kStagingFolderName = "velkin-drops";
inline constexpr std::chrono::seconds kStagingLifetime{86'400};

// Removes every entry of `area` (a folder with everything in it, or a file;
// links themselves, never what they point to) last modified more than
// kStagingLifetime before `now`. A missing or unreadable area and failed
// removals are skipped.
void sweep_staging_area(const std::filesystem::path& area, base::WallTime now);

// Makes `area` when missing, then the drop's folder `area`/`name`, both with
// mode 0700. An existing area must be a folder of this user's (not a link).
// The failure is the system's error text.
base::Result<std::filesystem::path> make_drop_folder(const std::filesystem::path& area, std::string_view name);

// "Dropped image YYYY-MM-DD HH.MM.SS.png" at `when`, in UTC.
std::string dropped_image_name(base::WallTime when);

}  // namespace shell::drag
