/*
 * Turns a shortcut text into a modifier mask plus one canonical key name, and that pair back into
 * normalised text or an X11 keysym name. Parsing cuts the text at each "+", trims and upper-cases
 * every piece, and tries it as a modifier before trying it as a key. The canonical name is what
 * joins the functions: the parser stores it, the text form appends it and the keysym lookup
 * compares it exactly. The tables are constant and nothing is kept between calls.
 */
#include "shell/accelerator.h"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <utility>

namespace shell {

namespace {

struct Modifier {
  std::string_view token;
  std::uint8_t bit;
};

// Tokens must be written in upper case, since `modifier_bit` compares them exactly with an already
// upper-cased name. Several tokens share a bit, so "Option+C" and "Alt+C" parse to equal values.
constexpr std::array<Modifier, 12> kModifiers{{
    {"ALT", kModAlt},
    {"OPTION", kModAlt},
    {"CTRL", kModCtrl},
    {"CONTROL", kModCtrl},
    {"SHIFT", kModShift},
    {"CMD", kModSuper},
    {"COMMAND", kModSuper},
    {"SUPER", kModSuper},
    {"CMDORCTRL", kModCtrl},
    {"CMDORCONTROL", kModCtrl},
    {"COMMANDORCTRL", kModCtrl},
    {"COMMANDORCONTROL", kModCtrl},
}};

// A key besides letters, digits and function keys: its canonical name, its
// X11 keysym name, and a second accepted spelling (upper case; may be empty).
struct NamedKey {
  // Mixed case is fine here because `canonical_key` upper-cases the name before comparing; `alias`
  // is compared as it stands, so a lower-case letter in it would never match.
  std::string_view name;
  std::string_view keysym;
  std::string_view alias;
};

// The first matching row wins, so a name or alias must not recur in a later row. "+" cannot serve
// as an alias: the parser splits there before any lookup, which leaves "NumpadAdd" and "NUMADD" as
// the spellings for that key.
constexpr NamedKey kNamedKeys[] = {
    {"Space", "space", ""},
    {"Enter", "Return", "RETURN"},
    {"Tab", "Tab", ""},
    {"Backspace", "BackSpace", ""},
    {"Escape", "Escape", "ESC"},
    {"Delete", "Delete", "DEL"},
    {"Insert", "Insert", ""},
    {"Home", "Home", ""},
    {"End", "End", ""},
    {"PageUp", "Page_Up", ""},
    {"PageDown", "Page_Down", ""},
    {"Up", "Up", "ARROWUP"},
    {"Down", "Down", "ARROWDOWN"},
    {"Left", "Left", "ARROWLEFT"},
    {"Right", "Right", "ARROWRIGHT"},
    {"Comma", "comma", ","},
    {"Period", "period", "."},
    {"Minus", "minus", "-"},
    {"Equal", "equal", "="},
    {"Semicolon", "semicolon", ";"},
    {"Quote", "apostrophe", "'"},
    {"Backquote", "grave", "`"},
    {"Slash", "slash", "/"},
    {"Backslash", "backslash", "\\"},
    {"BracketLeft", "bracketleft", "["},
    {"BracketRight", "bracketright", "]"},
    {"PrintScreen", "Print", ""},
    {"ScrollLock", "Scroll_Lock", ""},
    {"Pause", "Pause", ""},
    {"Numpad0", "KP_0", "NUM0"},
    {"Numpad1", "KP_1", "NUM1"},
    {"Numpad2", "KP_2", "NUM2"},
    {"Numpad3", "KP_3", "NUM3"},
    {"Numpad4", "KP_4", "NUM4"},
    {"Numpad5", "KP_5", "NUM5"},
    {"Numpad6", "KP_6", "NUM6"},
    {"Numpad7", "KP_7", "NUM7"},
    {"Numpad8", "KP_8", "NUM8"},
    {"Numpad9", "KP_9", "NUM9"},
    {"NumpadAdd", "KP_Add", "NUMADD"},
    {"NumpadSubtract", "KP_Subtract", "NUMSUB"},
    {"NumpadMultiply", "KP_Multiply", "NUMMULT"},
    {"NumpadDivide", "KP_Divide", "NUMDIVIDE"},
    {"NumpadDecimal", "KP_Decimal", "NUMDECIMAL"},
    {"NumpadEnter", "KP_Enter", "NUMENTER"},
    {"AudioVolumeUp", "XF86AudioRaiseVolume", "VOLUMEUP"},
    {"AudioVolumeDown", "XF86AudioLowerVolume", "VOLUMEDOWN"},
    {"AudioVolumeMute", "XF86AudioMute", "VOLUMEMUTE"},
    {"MediaPlayPause", "XF86AudioPlay", ""},
    {"MediaStop", "XF86AudioStop", ""},
    {"MediaTrackNext", "XF86AudioNext", ""},
    {"MediaTrackPrevious", "XF86AudioPrev", ""},
};

constexpr int kFunctionKeys = 24;

std::string upper(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is needed because `std::toupper` is undefined for negative values,
  // which bytes of non-ASCII text can be where char is signed.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The result is a view into the caller's text. Only spaces and tabs go; a line break stays in the
// token and makes its lookup fail.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool is_upper_letter(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The function key number of "F1".."F24", else 0.
int function_key(std::string_view upper_name) {
  // Three characters at most keep the number below 100, so the sum cannot overflow. A lone "F" is
  // left to be the letter key.
  if (upper_name.size() < 2 || upper_name.size() > 3 || upper_name[0] != 'F') return 0;
  int number = 0;
  for (char c : upper_name.substr(1)) {
    if (!is_digit(c)) return 0;
    number = number * 10 + (c - '0');
  }
  // Refuses "F05", which would otherwise count as 5. `x11_keysym_name` returns the name unchanged
  // once this function accepts it, so only the canonical spelling may pass.
  if (upper_name[1] == '0') return 0;
  return number >= 1 && number <= kFunctionKeys ? number : 0;
}

// The canonical key name for a token already in upper case.
std::optional<std::string> canonical_key(std::string_view token) {
  if (token.size() == 1 && (is_upper_letter(token[0]) || is_digit(token[0]))) return std::string(token);
  // "KEYC" yields "C"; "KEY1" passes this test by and ends up unknown.
  if (token.size() == 4 && token.starts_with("KEY") && is_upper_letter(token[3])) return std::string(token.substr(3));
  if (token.size() == 6 && token.starts_with("DIGIT") && is_digit(token[5])) return std::string(token.substr(5));
  if (int f = function_key(token)) return fmt::format("F{}", f);
  for (const NamedKey& key : kNamedKeys) {
    if (token == upper(key.name) || (!key.alias.empty() && token == key.alias)) return std::string(key.name);
  }
  return std::nullopt;
}

std::optional<std::uint8_t> modifier_bit(std::string_view token) {
  for (const Modifier& modifier : kModifiers) {
    if (modifier.token == token) return modifier.bit;
  }
  return std::nullopt;
}

}  // namespace

base::Result<Accelerator> parse_accelerator(std::string_view text) {
  // Blank text is caught here so that it reports a missing key; the loop would call it an empty
  // name.
  if (trim(text).empty()) return base::fail("no key given");
  Accelerator accelerator;
  std::optional<std::string> key_token;
  std::size_t start = 0;
  while (true) {
    std::size_t plus = text.find('+', start);
    // Without a further "+", the length is npos and the token runs to the end of the text. After a
    // trailing "+", `start` equals the size, which `substr` allows, and the empty token is
    // refused: "Ctrl+" fails this way, and so does "Ctrl++".
    std::string_view token = trim(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
    if (token.empty()) return base::fail("empty name between \"+\" signs");
    std::string name = upper(token);
    if (auto bit = modifier_bit(name)) {
      accelerator.modifiers |= *bit;
    } else {
      // A second key is refused before it is looked up, even when it repeats the first, as in
      // "C+C".
      if (key_token) return base::fail(fmt::format("more than one key (\"{}\" and \"{}\")", *key_token, token));
      auto key = canonical_key(name);
      if (!key) return base::fail(fmt::format("unknown key \"{}\"", token));
      // Keeps the spelling as typed for the error message above, while `accelerator.key` gets the
      // canonical name.
      key_token = std::string(token);
      accelerator.key = std::move(*key);
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // Reached without a key when all tokens were modifiers, as in "Ctrl+Shift".
  if (!key_token) return base::fail("no key given");
  return accelerator;
}

std::string accelerator_text(const Accelerator& accelerator) {
  std::string text;
  // The order of this list fixes the order in the text: "shift+ctrl+k" parses to bits 4 | 1 = 5
  // and comes out as "Ctrl+Shift+K". The key is appended unchecked, so an Accelerator with an
  // empty key gives text that does not parse back.
  for (auto [bit, name] : {std::pair{kModCtrl, "Ctrl+"}, std::pair{kModAlt, "Alt+"}, std::pair{kModShift, "Shift+"},
                           std::pair{kModSuper, "Super+"}}) {
    if ((accelerator.modifiers & bit) != 0) text += name;
  }
  return text + accelerator.key;
}

std::optional<std::string> x11_keysym_name(std::string_view key) {
  // Letters are grabbed by their lower-case keysym, as the keyboard sends
  // them without Shift; digits and function keys are named as they are.
  if (key.size() == 1 && is_upper_letter(key[0])) return std::string(1, static_cast<char>(key[0] - 'A' + 'a'));
  if ((key.size() == 1 && is_digit(key[0])) || function_key(key) != 0) return std::string(key);
  // Exact comparison, aliases left out: "Enter" gives "Return", while "ENTER" and "Esc" give none.
  for (const NamedKey& named : kNamedKeys) {
    if (named.name == key) return std::string(named.keysym);
  }
  return std::nullopt;
}

}  // namespace shell
