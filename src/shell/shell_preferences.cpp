/*
 * Applies the shell preferences that arrive as commands and carries out the switch into and out of
 * demo mode. The blur and Dock handlers change a shared state object or the desktop directly. The
 * demo-mode handler works out the folders afresh on each call, then runs steps that each stop the
 * sequence on a reported failure and end in a relaunch. The choice is carried across that restart
 * by a marker file on disk.
 */
#include "shell/shell_preferences.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/sys_error.h"
#include "commands/command_table.h"
#include "commands/handler.h"
#include "platform/file_system.h"
#include "platform/path_ops.h"
#include "shell/relaunch.h"
#include "shell/save_handshake.h"
#include "shell/window_states.h"
#include "vault/active_vault.h"

namespace shell {
namespace {

// Creates the file or replaces its content with `bytes`.
base::Status write_marker(const std::filesystem::path& path, std::string_view bytes) {
  platform::files::UniqueFd fd = platform::files::open_path(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!fd) return base::fail(base::system_error_text(errno));
  int error = platform::files::write_all(fd.get(), bytes);
  // Assigning an empty handle closes the file on both outcomes. The write error is already held in
  // `error`, so closing cannot overwrite it the way it could overwrite errno.
  fd = platform::files::UniqueFd();
  if (error != 0) return base::fail(base::system_error_text(error));
  return {};
}

}  // namespace

base::Status set_demo_mode(Desktop& desktop, bool on, const vault::AppFolders& folders) {
  if (auto saved = flush_webviews_before_shutdown(desktop); !saved) return saved;
  auto marker = vault::demo_marker_path(folders);
  if (!marker) return base::fail("no app config dir");
  std::error_code ec;
  if (!on) {
    platform::files::remove(*marker, ec);
  } else {
    platform::files::create_directories(marker->parent_path(), ec);
    if (ec) return base::fail(base::system_error_text(ec));
    (void)vault::seed_demo_vault(folders);
    // Written last, so a failure to create the folder returns before the marker is touched.
    if (auto written = write_marker(*marker, "1"); !written) return written;
  }
  return relaunch_app(desktop);
}

void register_shell_preference_commands(commands::CommandTable& table, Desktop& desktop) {
  // The handlers stay in the table after this function returns, so they capture the pointer by
  // value.
  Desktop* d = &desktop;
  table.add("set_hide_on_blur", commands::handler(
                                    [](HideOnBlur& hide_on_blur, bool hide) {
                                      hide_on_blur.set(hide);
                                      return base::Status{};
                                    },
                                    commands::state<HideOnBlur>("state"), commands::arg<bool>("hide")));
  table.add("set_dock_visible",
            commands::handler(
                [d](bool visible) {
                  d->set_activation_policy(visible ? ActivationPolicy::Regular : ActivationPolicy::Accessory);
                  return base::Status{};
                },
                commands::arg<bool>("visible")));
  auto demo_mode = [d](bool on) {
    vault::AppFolders folders = vault::current_app_folders();
    auto config = d->config_dir();
    // The desktop's folder replaces the one from current_app_folders even when the desktop has
    // none: the value is then cleared, not kept as a fallback.
    folders.config = config ? std::optional(*config) : std::nullopt;
    return set_demo_mode(*d, on, folders);
  };
  table.add("set_demo_mode", "demo mode worker failed ({})", commands::handler(demo_mode, commands::arg<bool>("on")));
}

}  // namespace shell
