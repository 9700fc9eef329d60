#pragma once
// What the drop-target dump of VELKIN_DEBUG_DROPS shows on GTK: the web
// view's widget tree with the drop target types each widget registered, and
// every top-level window (class, title, size and place, "above" for a
// keep-above window else "normal", visibility, opacity, whether it is
// insensitive to input, its child's class and drop target count).
#include <webkit2/webkit2.h>

#include <string_view>

#include "shell/drop_target_dump.h"

namespace desktop {

// Main thread only. A null view gives a snapshot without a view that names
// `label`.
shell::drag::DropTargetSnapshot drop_target_snapshot(WebKitWebView* view, std::string_view label);

}  // namespace desktop
