#pragma once
// The shell's compositing choice (shell/web_compositing.h) put on a web view.
#include <webkit2/webkit2.h>

#include "shell/web_compositing.h"

namespace desktop {

// Leaves the view's policy as WebKit made it, or sets it to never
// composite; set before the view's first load, so no page ever starts the
// OpenGL compositor. A view that never composites also draws its 2D
// canvases on the processor: WebKit accelerates them with OpenGL on its own
// switch, which on a machine without a GPU is Mesa's software rasterizer,
// and every canvas drawn into another (a board keeps one per shape) and the
// page's read-back of the result then go through it.
inline void apply_web_compositing(WebKitWebView* view, shell::WebCompositing choice) {
  if (choice != shell::WebCompositing::Never) return;
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);
}

}  // namespace desktop
