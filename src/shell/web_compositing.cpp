/*
 * Any value of the switch, "0" included, leaves the decision to the engine; only without one does
 * a missing render node turn compositing off.
 */
#include "shell/web_compositing.h"

namespace shell {

WebCompositing choose_web_compositing(const platform::Getenv& getenv, const platform::RenderNodeProbe& has_render_node) {
  if (platform::read_env(getenv, kWebKitCompositingSwitch).has_value()) return WebCompositing::EngineDefault;
  return has_render_node() ? WebCompositing::EngineDefault : WebCompositing::Never;
}

}  // namespace shell
