#include "shell/desktop.h"

#include "shell/window_states.h"

namespace shell {

base::Result<std::optional<std::filesystem::path>> Desktop::pick_folder(std::string_view title,
                                                                        const std::filesystem::path& start) {
  // The picker takes the focus from the main window; while it is open the
  // main window's blur must not hide it.
  auto dialogs = states().find<NativeDialogOpen>();
  std::optional<NativeDialogOpen::Scope> open;
  if (dialogs) open.emplace(*dialogs);
  return choose_folder(title, start);
}

}  // namespace shell
