#include "shell/web_compositing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using shell::WebCompositing;

// Every pairing of the machine's GPU and WebKit's own switch: the views stop
// compositing only on a machine without a render node whose person has not
// set the switch; a set switch ("0" asks WebKit to composite, anything else
// not to) is left for WebKit to read, and the machine is not even looked at.
TEST(WebCompositing, NeverWithoutARenderNodeUnlessTheSwitchIsSet) {
  struct Case {
    bool render_node;
    std::optional<std::string> switch_value;
    WebCompositing expected;
  };
  const Case cases[] = {
      {true, std::nullopt, WebCompositing::EngineDefault},
      {true, "0", WebCompositing::EngineDefault},
      {true, "1", WebCompositing::EngineDefault},
      {false, std::nullopt, WebCompositing::Never},
      {false, "0", WebCompositing::EngineDefault},
      {false, "1", WebCompositing::EngineDefault},
      {false, "", WebCompositing::EngineDefault},
  };
  for (const Case& c : cases) {
    const std::string label =
        std::string(c.render_node ? "render node" : "no render node") + ", switch " + c.switch_value.value_or("unset");
    int probes = 0;
    platform::Getenv env = [&](std::string_view name) -> std::optional<std::string> {
      if (name == shell::kWebKitCompositingSwitch) return c.switch_value;
      return std::nullopt;
    };
    auto probe = [&] {
      ++probes;
      return c.render_node;
    };
    EXPECT_EQ(shell::choose_web_compositing(env, probe), c.expected) << label;
    EXPECT_EQ(probes, c.switch_value ? 0 : 1) << label;
  }
}

}  // namespace
