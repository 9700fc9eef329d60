#pragma once
// The native folder picker of the helper. The helper has no GUI main loop of
// its own, so it runs zenity's folder chooser as a child and reads its answer.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/child_process.h"

namespace helper {

inline constexpr const char* kFolderPickerProgram = "/usr/bin/zenity";
inline constexpr const char* kFolderPickerPrompt = "Choose the folder for your Velkin vault";

// The chosen folder, nothing when the user cancelled, or a failure sentence.
base::Result<std::optional<std::string>> pick_folder();

// The same with another program and argument list (tests put a script here).
// Exit status 1 is zenity's "cancelled"; any other non-zero status fails with
// the trimmed error output. The answer loses its trailing slashes and
// backslashes; an empty answer counts as cancelled. The program runs through
// `processes` with its standard input on /dev/null.
base::Result<std::optional<std::string>> run_folder_picker(
    const std::filesystem::path& program, const std::vector<std::string>& args,
    platform::ChildProcesses& processes = platform::real_child_processes());

}  // namespace helper
