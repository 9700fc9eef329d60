#pragma once
// The system's own report files (/proc/meminfo, /proc/pressure/memory,
// /proc/cpuinfo) behind one seam: the memory rule and the machine profile
// read them through a reader that tests replace with fixture texts.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace models {

// The text of the file at an absolute path, or none when it cannot be read.
using SystemTextReader = std::function<std::optional<std::string>(const std::filesystem::path&)>;

// Reads the real files.
SystemTextReader real_system_texts();

}  // namespace models
