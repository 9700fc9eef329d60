#pragma once
// What the shell asks of the desktop it runs on: the four windows, the
// pointer and monitors, application hide, native dialogs, the main event
// loop and the process's exit. The GTK implementation lives in desktop/; the
// shell's logic (window rules, start-up, reopen) is written against this
// interface alone, so nearly all of it is tested on the recording fake
// (shell/fake_desktop.h).
//
// Threads: window requests are carried out on the main event-loop thread. A
// call made on another thread is handed to the main loop and waited for, so
// the main loop itself must never wait on a thread that makes such calls.
// Queries that fail answer none (std::nullopt); requests that fail are
// ignored, as every caller does.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "commands/host.h"

namespace shell {

// The window labels, compared byte for byte.
inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kCaptureWindow = "capture";
inline constexpr std::string_view kQuickWindow = "quick";
inline constexpr std::string_view kChatWindow = "chat";

// A monitor's place and size in physical pixels.
struct Monitor {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Monitor&) const = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct PointerPosition {
  double x = 0;
  double y = 0;
};

// Whether the application shows as an application of its own (an icon in
// the Dock and an application menu, on the system it was first built for)
// or only through its tray icon and windows.
enum class ActivationPolicy { Regular, Accessory };

class Desktop : public commands::Host {
 public:
  // ---- windows, by label
  virtual bool window_exists(std::string_view label) = 0;
  virtual std::optional<bool> is_visible(std::string_view label) = 0;
  virtual std::optional<bool> is_focused(std::string_view label) = 0;
  virtual void show(std::string_view label) = 0;
  virtual void hide(std::string_view label) = 0;
  virtual void unminimize(std::string_view label) = 0;
  virtual void set_focus(std::string_view label) = 0;
  virtual void center(std::string_view label) = 0;
  // False when the window is missing or the move failed.
  virtual bool move_to(std::string_view label, std::int32_t x, std::int32_t y) = 0;
  virtual std::optional<PhysicalSize> outer_size(std::string_view label) = 0;

  // ---- what the front end's built-in operations need (builtin_operations.h)
  // Moves the window with the pointer while the primary button stays down,
  // the way a title bar does.
  virtual void start_dragging(std::string_view label) = 0;
  virtual std::optional<bool> is_maximized(std::string_view label) = 0;
  virtual std::optional<bool> is_minimized(std::string_view label) = 0;
  // Maximises the window, or restores it from maximised.
  virtual void set_maximized(std::string_view label, bool maximized) = 0;
  virtual std::optional<std::string> title(std::string_view label) = 0;
  // Puts text, or rich text with an optional plain-text form, on the
  // clipboard; error: "cannot write to the clipboard".
  virtual base::Status write_clipboard_text(std::string_view text) = 0;
  virtual base::Status write_clipboard_html(std::string_view html, std::optional<std::string_view> alt_text) = 0;

  // ---- the screen
  virtual std::optional<PointerPosition> pointer_position() = 0;
  // In the order the platform gives them.
  virtual std::vector<Monitor> monitors() = 0;
  // The label of the application window that has keyboard focus, if any.
  virtual std::optional<std::string> focused_window() = 0;
  // Gives activation back to the application that had it before.
  virtual void hide_application() = 0;

  // ---- native dialogs (raise NativeDialogOpen around them; see windows.h)
  // A folder chosen by the user in a dialog opening at `start`; none when
  // the dialog was cancelled.
  virtual std::optional<std::filesystem::path> choose_folder(std::string_view title,
                                                             const std::filesystem::path& start) = 0;
  // The commands' folder picker (commands::Host): choose_folder with
  // NativeDialogOpen raised while it is on screen (desktop.cpp).
  base::Result<std::optional<std::filesystem::path>> pick_folder(std::string_view title,
                                                                 const std::filesystem::path& start) override;
  virtual void show_message(std::string_view title, std::string_view text) = 0;

  // ---- the web view's asset protocol: vault roots whose files the pages
  // may load, each with everything below it (see asset_scope.h).
  virtual void allow_asset_root(const std::filesystem::path& canonical_root) = 0;
  virtual void forbid_asset_root(const std::filesystem::path& canonical_root) = 0;

  // ---- events that must arrive
  // emit_to for a caller that must know whether the event was handed to the
  // window's page: false when it could not be (the window is missing).
  virtual bool emit_checked(std::string_view label, std::string_view event, const base::OrderedJson& payload) {
    if (!window_exists(label)) return false;
    emit_to(label, event, payload);
    return true;
  }

  // Whether the window's page has finished loading. A page still loading
  // holds nothing the user typed, and may not listen for events yet. The
  // default: every window that exists has its page.
  virtual bool page_loaded(std::string_view label) { return window_exists(label); }

  // ---- the application's presence
  // X11 desktops have no per-application Dock entry or activation policy:
  // the desktop only records the request (the default ignores it).
  virtual void set_activation_policy(ActivationPolicy) {}
  // Replaces the icon of every window with this PNG image; none, or bytes
  // that are not an image, restore the standard icon. Takes effect only when
  // called on the main event-loop thread (see app_icon.h); the default
  // ignores it.
  virtual void set_app_icon(std::optional<std::vector<unsigned char>>) {}

  // ---- the event loop
  // Runs `task` on the main event-loop thread: later, in order, when called
  // from any thread (the main thread included).
  virtual void run_on_main(std::function<void()> task) = 0;
  // Ends the event loop and the process with this status.
  virtual void exit(int status) = 0;
};

}  // namespace shell
