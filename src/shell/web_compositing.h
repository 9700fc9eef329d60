#pragma once
// Whether the windows' web views composite the page's layers with OpenGL.
// On a machine without a GPU, OpenGL is Mesa's software rasterizer, and
// WebKit's compositor thread crashed in it while a large board first painted,
// taking the page's state with it; drawn without compositing (cairo on the
// processor) the same board opens and drags well. So without a render node
// the views are told never to composite — unless the person has set WebKit's
// own switch, WEBKIT_DISABLE_COMPOSITING_MODE, either way: WebKit reads it
// itself, and their choice holds over ours.
#include <string_view>

#include "platform/environment.h"
#include "platform/render_node.h"

namespace shell {

inline constexpr std::string_view kWebKitCompositingSwitch = "WEBKIT_DISABLE_COMPOSITING_MODE";

enum class WebCompositing {
  EngineDefault,  // WebKit decides (its switch included)
  Never,          // the views never composite
};

// The choice for this machine. `getenv` empty: the process's environment.
// `has_render_node` is asked only when the switch is unset.
WebCompositing choose_web_compositing(const platform::Getenv& getenv, const platform::RenderNodeProbe& has_render_node);

}  // namespace shell
