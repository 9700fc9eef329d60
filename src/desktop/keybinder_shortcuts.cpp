/*
 * Turns accelerators into keybinder grabs and passes each press back to the callback given at
 * construction. Registering and unregistering hop to the main thread through on_main, so the map
 * of held grabs is touched there without a lock. The text built by keybinder_text is both the
 * string handed to keybinder and the map key, so the same accelerator finds its grab again when it
 * is released.
 */
#include "desktop/keybinder_shortcuts.h"

#include <gdk/gdk.h>
#include <keybinder.h>

#include <fmt/format.h>

#include <mutex>
#include <thread>
#include <utility>

#include "desktop/main_loop.h"

namespace desktop {

// Handed to keybinder as the raw user data of a grab, so it must outlive that grab. The map owns
// it through a unique_ptr, which keeps its address fixed.
struct KeybinderShortcuts::Binding {
  KeybinderShortcuts* owner;
  shell::Accelerator accelerator;
};

std::string keybinder_text(const shell::Accelerator& accelerator) {
  std::string text;
  // The fixed order gives a combination one spelling however its modifiers were written, which the
  // lookups in bound_ rely on.
  for (auto [bit, name] : {std::pair{shell::kModCtrl, "<Ctrl>"}, std::pair{shell::kModAlt, "<Alt>"},
                           std::pair{shell::kModShift, "<Shift>"}, std::pair{shell::kModSuper, "<Super>"}}) {
    if ((accelerator.modifiers & bit) != 0) text += name;
  }
  return text + shell::x11_keysym_name(accelerator.key).value_or(accelerator.key);
}

namespace {

// Why the keyboard of this display cannot deliver the combination, if it
// cannot: a key without a key code, or a Super key mapped to no modifier.
std::optional<std::string> undeliverable(const shell::Accelerator& accelerator) {
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
  auto keysym = shell::x11_keysym_name(accelerator.key);
  // GDK also answers VoidSymbol for a name it doesn't know, so one test below covers both a
  // missing and an unknown name.
  guint keyval = keysym ? gdk_keyval_from_name(keysym->c_str()) : GDK_KEY_VoidSymbol;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  bool has_key = keymap != nullptr && keyval != GDK_KEY_VoidSymbol &&
                 gdk_keymap_get_entries_for_keyval(keymap, keyval, &keys, &count) && count > 0;
  g_free(keys);
  if (!has_key) return fmt::format("this keyboard has no {} key", accelerator.key);
  if ((accelerator.modifiers & shell::kModSuper) != 0) {
    auto state = static_cast<GdkModifierType>(GDK_SUPER_MASK);
    // Adds the real modifier that Super is mapped to: with Super on Mod4, state gains
    // GDK_MOD4_MASK and passes the test below. With no mapping only the virtual bit remains, and
    // masking with kReal gives 0.
    gdk_keymap_map_virtual_modifiers(keymap, &state);
    constexpr guint kReal = GDK_MOD1_MASK | GDK_MOD2_MASK | GDK_MOD3_MASK | GDK_MOD4_MASK | GDK_MOD5_MASK;
    if ((state & kReal) == 0) return std::string("this keyboard has no Super modifier");
  }
  return std::nullopt;
}

}  // namespace

KeybinderShortcuts::KeybinderShortcuts(OnPressed on_pressed)
    : on_pressed_(std::move(on_pressed)), main_thread_(std::this_thread::get_id()) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { keybinder_init(); });
  keybinder_set_use_cooked_accelerators(FALSE);
}

KeybinderShortcuts::~KeybinderShortcuts() {
  // Runs before bound_ is destroyed, so no grab is left pointing at a freed Binding.
  for (const auto& [text, binding] : bound_) keybinder_unbind(text.c_str(), &KeybinderShortcuts::on_key);
}

void KeybinderShortcuts::on_key(const char*, void* data) {
  auto* binding = static_cast<Binding*>(data);
  binding->owner->on_pressed_(binding->accelerator);
}

base::Status KeybinderShortcuts::register_shortcut(const shell::Accelerator& accelerator) {
  base::Status result;
  // Capturing locals by reference works because on_main returns only after the task has run.
  on_main([&] {
    std::string text = keybinder_text(accelerator);
    if (bound_.contains(text)) {
      result = base::fail("already registered");
      return;
    }
    if (!keybinder_supported()) {
      result = base::fail("global shortcuts need an X11 session");
      return;
    }
    if (auto reason = undeliverable(accelerator)) {
      result = base::fail(*reason);
      return;
    }
    auto binding = std::make_unique<Binding>(Binding{this, accelerator});
    if (!keybinder_bind(text.c_str(), &KeybinderShortcuts::on_key, binding.get())) {
      result = base::fail("taken by another application");
      return;
    }
    // Moving the unique_ptr leaves the Binding where keybinder was told it is. On the failure
    // paths above nothing is stored.
    bound_.emplace(std::move(text), std::move(binding));
  });
  return result;
}

base::Status KeybinderShortcuts::unregister_shortcut(const shell::Accelerator& accelerator) {
  base::Status result;
  on_main([&] {
    auto found = bound_.find(keybinder_text(accelerator));
    if (found == bound_.end()) {
      result = base::fail("not registered");
      return;
    }
    // Must precede the erase, which frees both the text and the Binding.
    keybinder_unbind(found->first.c_str(), &KeybinderShortcuts::on_key);
    bound_.erase(found);
  });
  return result;
}

void KeybinderShortcuts::run_on_event_thread(const std::function<void()>& task) { on_main(task); }

void KeybinderShortcuts::on_main(const std::function<void()>& task) {
  // The setup registers the defaults on the main thread before the main
  // loop runs, when waiting for the loop would never end.
  if (std::this_thread::get_id() == main_thread_) {
    task();
  } else {
    run_on_main_and_wait(task);
  }
}

}  // namespace desktop
