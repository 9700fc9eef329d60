/*
 * Connects drag and drop and clipboard files to the running application. One DropTargets object
 * watches the web views and passes drags to a handler built from the DropContext, and the same
 * context is copied into the start-up dump.
 */
#include "desktop/native_drops.h"

#include <memory>

#include "commands/command_table.h"
#include "desktop/clipboard_files.h"
#include "desktop/drop_target.h"
#include "desktop/drop_target_snapshot.h"
#include "desktop/png_conversion.h"
#include "shell/drop_target_dump.h"
#include "shell/native_drag_promise.h"
#include "shell/pasteboard.h"

namespace desktop {

void install_native_drops(GtkDesktop& desktop, commands::CommandTable& table, shell::SetupServices& services) {
  // Like the application itself, the drop targets are never torn down: the
  // process ends while they still watch the views.
  auto* targets = new DropTargets(desktop);
  shell::drag::DropContext context;
  context.tiff_to_png = tiff_to_png;
  context.drag_pasteboard = [targets] { return targets->drag_pasteboard(); };
  targets->set_handler(shell::drag::drag_drop_handler(context));
  // A label without a view is skipped, so a missing window does not keep the others from accepting
  // drops.
  for (std::string_view label : {shell::kMainWindow, shell::kCaptureWindow, shell::kQuickWindow, shell::kChatWindow}) {
    if (WebKitWebView* view = desktop.view(label)) targets->attach(view, std::string(label));
  }

  shell::pasteboard::register_pasteboard_commands(table, std::make_shared<ClipboardFiles>());

  // The context is copied because the local one ends with this function. The snapshot is taken
  // when the dump asks for it, not here.
  services.dump_drop_targets = [&desktop, context](shell::Desktop& on) {
    shell::drag::dump_drop_targets(
        on, [&desktop] { return drop_target_snapshot(desktop.view(shell::kMainWindow), shell::kMainWindow); },
        context);
  };
}

}  // namespace desktop
