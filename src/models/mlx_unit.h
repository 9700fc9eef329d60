#pragma once
// The shared MLX model server's service: a systemd user unit,
// "com.velkin.tavrin-mlx.service" in the user's unit folder
// ($XDG_CONFIG_HOME/systemd/user, default ~/.config/systemd/user). Its
// Environment= assignment TAVRIN_MLX_MODEL names the folder of the model the
// server loads (the default local model). The unit is set up outside the
// application: it is read and edited here, never created, and reloaded with
// `systemctl --user`.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/child_process.h"

namespace models {

inline constexpr std::string_view kMlxUnitName = "com.velkin.tavrin-mlx.service";
inline constexpr std::string_view kMlxModelVariable = "TAVRIN_MLX_MODEL";

// The unit file's path; kNoHome without a usable HOME.
base::Result<std::filesystem::path> mlx_unit_path();

// The value TAVRIN_MLX_MODEL gets from the Environment= lines of a unit
// text (systemd's quoting and "%%" undone; the last assignment wins), or
// none when it is not assigned or empty.
std::optional<std::string> unit_model(std::string_view unit_text);

// The unit text with every assignment of TAVRIN_MLX_MODEL set to `folder`,
// or one added at the top of the [Service] section when there is none.
// Other lines stay byte for byte. Errors: a folder with a control character
// (it could not be written as one assignment), a unit without [Service].
base::Result<std::string> with_unit_model(std::string_view unit_text, std::string_view folder);

// The default local model: TAVRIN_MLX_MODEL of the unit file, or none when
// there is no home, no readable unit or no assignment. Never fails.
std::optional<std::string> current_mlx_model();

// Makes systemd read the edited unit and restarts the server:
// `systemctl --user daemon-reload`, then `systemctl --user restart` of the
// unit (systemctl found on PATH). Errors: "systemctl: {}" when it cannot be
// found or started; "activated, but the server didn't reload ({}) — it'll
// switch on the next restart." with its trimmed error output when either
// step fails.
base::Status reload_mlx_agent(platform::ChildProcesses& processes = platform::real_child_processes());

}  // namespace models
