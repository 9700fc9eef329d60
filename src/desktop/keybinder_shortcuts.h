#pragma once
// The global-shortcut facility over keybinder-3.0: each registered
// combination is a key grab on the X11 root window, so its presses reach the
// application whichever window has focus. Presses are delivered on the GTK
// main loop.
//
// Grabs use the raw key and modifiers ("<Alt>c", "<Shift><Alt>k"), not the
// "cooked" keysym a modifier produces: cooked, Shift+K would be grabbed as
// the keysym "K" and never match the key event. A combination another X
// client has grabbed fails with "taken by another application"; one this
// application holds already fails with "already registered".
//
// On a Wayland session the application runs through XWayland: a grab there
// only sees keys typed into X11 windows, so global shortcuts cannot work.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "shell/global_shortcut_service.h"

namespace desktop {

// The keybinder form of an accelerator: each modifier in angle brackets,
// then the key's X11 keysym name ("CmdOrCtrl+Shift+K" -> "<Ctrl><Shift>k",
// "Alt+Space" -> "<Alt>space", "Super+F5" -> "<Super>F5").
std::string keybinder_text(const shell::Accelerator& accelerator);

class KeybinderShortcuts final : public shell::GlobalShortcutService {
 public:
  using OnPressed = std::function<void(const shell::Accelerator& pressed)>;

  // On the main thread, after GTK is initialised. `on_pressed` runs on the
  // main loop for every press of a registered combination.
  explicit KeybinderShortcuts(OnPressed on_pressed);
  ~KeybinderShortcuts() override;
  KeybinderShortcuts(const KeybinderShortcuts&) = delete;
  KeybinderShortcuts& operator=(const KeybinderShortcuts&) = delete;

  // From any thread; carried out on the main loop.
  base::Status register_shortcut(const shell::Accelerator& accelerator) override;
  base::Status unregister_shortcut(const shell::Accelerator& accelerator) override;
  void run_on_event_thread(const std::function<void()>& task) override;

 private:
  struct Binding;
  static void on_key(const char* keystring, void* data);
  // Runs `task` on the main thread and waits for it.
  void on_main(const std::function<void()>& task);

  OnPressed on_pressed_;
  std::thread::id main_thread_;
  // Keybinder text -> the combination grabbed; main loop only.
  std::map<std::string, std::unique_ptr<Binding>> bound_;
};

}  // namespace desktop
