#pragma once
// Accelerator texts of the global shortcuts: modifier names and one key name
// joined by "+", such as "Alt+Space" or "CmdOrCtrl+Shift+K".
//
// Tokens are compared in upper case, with the blanks around them ignored, and
// may come in any order. The modifier tokens are
//   ALT, OPTION                                  -> Alt
//   CTRL, CONTROL                                -> Ctrl
//   SHIFT                                        -> Shift
//   CMD, COMMAND, SUPER                          -> Super (the key where a
//                                                   Mac keyboard has Command)
//   CMDORCTRL, CMDORCONTROL, COMMANDORCTRL,
//   COMMANDORCONTROL                             -> Ctrl (off the Mac, "or
//                                                   Ctrl" is what applies, as
//                                                   in the menu's CmdOrCtrl+Q)
// and repeating one changes nothing. Every other token is the key: a letter
// ("C" or "KeyC"), a digit ("1" or "Digit1"), "F1" to "F24", "Space",
// "Enter", "Tab", "Escape", the arrows, and the editing, punctuation, keypad
// and media keys listed in accelerator.cpp. Exactly one key is needed; a
// modifier alone is no shortcut.
//
// Two texts denote the same shortcut when they parse to equal Accelerators:
// "alt+c", "Option + KeyC" and "Alt+C" are one shortcut.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace shell {

// Modifier bits of Accelerator::modifiers.
inline constexpr std::uint8_t kModCtrl = 1;
inline constexpr std::uint8_t kModAlt = 2;
inline constexpr std::uint8_t kModShift = 4;
inline constexpr std::uint8_t kModSuper = 8;

struct Accelerator {
  std::uint8_t modifiers = 0;
  // The key's canonical name: "C", "7", "F5", "Space", "PageUp", "Comma"…
  std::string key;
  bool operator==(const Accelerator&) const = default;
};

// The accelerator a text denotes, or the reason it denotes none, for
// "invalid accelerator {}: {}": "no key given", "empty name between \"+\"
// signs", "unknown key \"Foo\"", "more than one key (\"C\" and \"D\")".
base::Result<Accelerator> parse_accelerator(std::string_view text);

// The normalised text: modifiers in the order Ctrl, Alt, Shift, Super, then
// the key's canonical name ("Ctrl+Shift+K"). Parses back to `accelerator`.
std::string accelerator_text(const Accelerator& accelerator);

// The X11 keysym name of a canonical key name ("c", "space", "Page_Up",
// "XF86AudioMute"), which is how the desktop grabs it; none for a name that
// is not canonical.
std::optional<std::string> x11_keysym_name(std::string_view key);

}  // namespace shell
