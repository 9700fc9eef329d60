#pragma once
// A Desktop without a window system, for tests of the shell's logic: the
// test scripts which windows exist, which are visible and which has focus,
// which queries fail, where the pointer is and which monitors there are; the
// fake carries requests out on that model and remembers every request and
// emitted event in order. Host duties (state objects, configuration folder,
// events and channel messages) are a commands::RecordingHost's.
//
// The model: show and hide change a window's visibility, set_focus gives a
// window the keyboard, hiding the focused window or the application takes it
// away; requests to a window that does not exist are recorded and change
// nothing. run_on_main queues its task until the test calls run_pending()
// (or runs it at once when set so). Requests and queries may come from any
// thread; scripting happens while no other thread uses the fake.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/recording_host.h"
#include "shell/desktop.h"

namespace shell {

class FakeDesktop final : public Desktop {
 public:
  struct Window {
    bool visible = false;
    // Scripted query failures: is_visible or is_focused answers none.
    bool visibility_fails = false;
    bool focus_fails = false;
    // outer_size's answer; none scripts a failed query.
    std::optional<PhysicalSize> outer_size = PhysicalSize{800, 600};
    bool move_fails = false;
    // Where the last successful move put it.
    std::optional<std::pair<std::int32_t, std::int32_t>> position = std::nullopt;
    bool maximized = false;  // set_maximized changes it
    bool minimized = false;
    std::string title = {};
    // Scripted failure of emit_checked to this window.
    bool emit_fails = false;
    // page_loaded's answer.
    bool page_loaded = true;
  };

  // Called with every event emitted to one window, after it was recorded,
  // on the emitting thread: a test's stand-in for the window's page.
  using EmitHook = std::function<void(std::string_view window, std::string_view event,
                                      const base::OrderedJson& payload)>;

  // Without a folder, config_dir() is platform::app_config_dir().
  explicit FakeDesktop(std::optional<std::filesystem::path> config_dir = std::nullopt);

  // ---- scripting
  // Makes the window exist (hidden unless `visible`) and answers it for
  // further scripting; an existing window is kept as it is.
  Window& add_window(std::string_view label, bool visible = false);
  // "main", "capture", "quick" and "chat", all hidden.
  void add_app_windows();
  void remove_window(std::string_view label);
  // The window that has keyboard focus; none for another application.
  void set_focused(std::optional<std::string> label);
  void set_pointer(std::optional<PointerPosition> pointer);
  void set_monitors(std::vector<Monitor> monitors);
  // What choose_folder() answers.
  void set_chosen_folder(std::optional<std::filesystem::path> folder);
  // Where the last folder dialog opened, and how many native dialogs were
  // open (NativeDialogOpen) while it was on screen.
  std::optional<std::filesystem::path> last_folder_start() const;
  std::uint32_t dialogs_open_during_last_choice() const;
  void set_run_on_main_at_once(bool at_once);
  // Makes the clipboard writes fail.
  void set_clipboard_fails(bool fails);
  void on_emit(EmitHook hook);

  // ---- what happened
  // Every request in order, one text each: "show main", "hide capture",
  // "unminimize chat", "focus quick", "center quick", "move quick 10 20",
  // "hide_application", "emit capture velkin:capture-show", "emit *
  // velkin:vault-changed", "choose_folder <title>", "show_message <title>",
  // "allow_asset_root <path>", "forbid_asset_root <path>", "exit 0",
  // "start_dragging main", "maximize chat", "unmaximize chat",
  // "clipboard_text <text>", "clipboard_html <html> | <alt text>" (the alt
  // text omitted when absent).
  std::vector<std::string> requests() const;
  void clear_requests();
  // Emitted events ("*" as target for all windows) and channel messages,
  // with their payloads.
  std::vector<commands::RecordingHost::Message> messages() const;
  bool visible(std::string_view label) const;
  std::optional<std::pair<std::int32_t, std::int32_t>> position(std::string_view label) const;
  std::optional<int> exit_status() const;
  std::optional<ActivationPolicy> activation_policy() const;
  // Runs the queued run_on_main tasks in order, including those they queue;
  // answers how many ran.
  std::size_t run_pending();
  std::size_t pending_tasks() const;

  // ---- commands::Host
  commands::StateRegistry& states() override { return host_.states(); }
  base::Result<std::filesystem::path> config_dir() override { return host_.config_dir(); }
  void emit_to(std::string_view window, std::string_view event, const base::OrderedJson& payload) override;
  void emit_all(std::string_view event, const base::OrderedJson& payload) override;
  base::Status send_to_channel(const base::OrderedJson& channel, const base::OrderedJson& message) override;

  // ---- Desktop
  bool window_exists(std::string_view label) override;
  std::optional<bool> is_visible(std::string_view label) override;
  std::optional<bool> is_focused(std::string_view label) override;
  void show(std::string_view label) override;
  void hide(std::string_view label) override;
  void unminimize(std::string_view label) override;
  void set_focus(std::string_view label) override;
  void center(std::string_view label) override;
  bool move_to(std::string_view label, std::int32_t x, std::int32_t y) override;
  std::optional<PhysicalSize> outer_size(std::string_view label) override;
  void start_dragging(std::string_view label) override;
  std::optional<bool> is_maximized(std::string_view label) override;
  std::optional<bool> is_minimized(std::string_view label) override;
  void set_maximized(std::string_view label, bool maximized) override;
  std::optional<std::string> title(std::string_view label) override;
  base::Status write_clipboard_text(std::string_view text) override;
  base::Status write_clipboard_html(std::string_view html, std::optional<std::string_view> alt_text) override;
  std::optional<PointerPosition> pointer_position() override;
  std::vector<Monitor> monitors() override;
  std::optional<std::string> focused_window() override;
  void hide_application() override;
  std::optional<std::filesystem::path> choose_folder(std::string_view title,
                                                     const std::filesystem::path& start) override;
  void show_message(std::string_view title, std::string_view text) override;
  void allow_asset_root(const std::filesystem::path& canonical_root) override;
  void forbid_asset_root(const std::filesystem::path& canonical_root) override;
  bool emit_checked(std::string_view label, std::string_view event, const base::OrderedJson& payload) override;
  bool page_loaded(std::string_view label) override;
  void set_activation_policy(ActivationPolicy policy) override;
  void set_app_icon(std::optional<std::vector<unsigned char>> png) override;
  void run_on_main(std::function<void()> task) override;
  void exit(int status) override;

 private:
  void record(std::string request);  // with mutex_ held
  Window* find(std::string_view label);

  commands::RecordingHost host_;
  mutable std::mutex mutex_;
  std::map<std::string, Window, std::less<>> windows_;
  std::optional<std::string> focused_;
  std::optional<PointerPosition> pointer_;
  std::vector<Monitor> monitors_;
  std::optional<std::filesystem::path> chosen_folder_;
  std::optional<std::filesystem::path> last_folder_start_;
  std::uint32_t dialogs_open_during_last_choice_ = 0;
  bool run_at_once_ = false;
  bool clipboard_fails_ = false;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::string> requests_;
  std::optional<int> exit_status_;
  std::optional<ActivationPolicy> activation_policy_;
  EmitHook emit_hook_;
};

}  // namespace shell
