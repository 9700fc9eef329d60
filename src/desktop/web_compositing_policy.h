#pragma once
// The shell's compositing choice (shell/web_compositing.h) put on a web view.
#include <webkit2/webkit2.h>

#include "shell/web_compositing.h"

namespace desktop {

// Leaves the view's policy as WebKit made it, or sets it to never
// composite; set before the view's first load, so no page ever starts the
// OpenGL compositor.
inline void apply_web_compositing(WebKitWebView* view, shell::WebCompositing choice) {
  if (choice != shell::WebCompositing::Never) return;
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace desktop
