#pragma once
// The application icon the user picked among four variants. The images are
// built into the program (data/icons/variants, 512 by 512 RGBA PNG); the
// choice itself is kept by the front end, which applies it again at start,
// and lasts in the core only until the next change or the end of the
// process.
#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "shell/desktop.h"

namespace shell {

inline constexpr std::array<std::string_view, 4> kAppIconVariants = {"warm", "clay", "paper", "charcoal"};

// The PNG bytes of `variant` when it is one of kAppIconVariants byte for
// byte; none for every other text ("default", "", "Paper").
std::optional<std::span<const unsigned char>> app_icon_png(std::string_view variant);

// Hands `png` (none: the standard icon) to Desktop::set_app_icon as a task
// on the main event loop and returns at once.
void set_app_icon_on_main_thread(Desktop& desktop, std::optional<std::vector<unsigned char>> png);

// set_app_icon_on_main_thread with the image of `variant` (app_icon_png):
// the body of the inline command set_app_icon.
void set_app_icon_variant(Desktop& desktop, std::string_view variant);

}  // namespace shell
