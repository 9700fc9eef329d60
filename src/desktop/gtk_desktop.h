#pragma once
// shell::Desktop over GTK 3 and WebKitGTK: the four application windows with
// their web views, the pointer and monitors of the X11 display, native
// dialogs, the asset protocol's scope and the GTK main loop.
//
// Window requests made on another thread are carried out on the main loop
// and waited for (main_loop.h); events and channel messages are queued to it
// without waiting. Geometry is answered in physical pixels: GTK's logical
// pixels times the window's (or monitor's) scale factor. The clipboard is
// GTK's CLIPBOARD selection.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "commands/state_registry.h"
#include "desktop/bridge_trace.h"
#include "shell/asset_scope.h"
#include "shell/desktop.h"

namespace desktop {

class GtkDesktop final : public shell::Desktop {
 public:
  GtkDesktop(GtkApplication* app, std::shared_ptr<shell::AssetScope> scope, BridgeTrace& trace);

  // Called on the main thread while the windows are made, before any other
  // thread can reach the desktop. Follows the loads of the window's page
  // (page_loaded: finished, and heard from over the bridge since), with a
  // "page" line in the bridge trace as each becomes ready,
  // and hands the window's close requests to the shell's rules, which hide
  // it: the window is never destroyed while the application runs.
  void add_window(std::string label, GtkWindow* window, WebKitWebView* view);
  // The page of window `label` sent a bridge message (main thread only).
  void page_spoke(const std::string& label);
  // The label of one of our web views or windows; empty for anything else.
  std::string label_of(WebKitWebView* view) const;
  std::string label_of(GtkWindow* window) const;
  GtkWindow* window(std::string_view label) const;
  WebKitWebView* view(std::string_view label) const;

  // The status exit() was given; 0 until then.
  int exit_status() const { return exit_status_.load(); }
  // The last activation policy asked for (Accessory until then). Nothing on
  // X11 acts on it.
  shell::ActivationPolicy activation_policy() const { return activation_policy_.load(); }

  // ---- commands::Host
  commands::StateRegistry& states() override { return states_; }
  base::Result<std::filesystem::path> config_dir() override;
  void emit_to(std::string_view window, std::string_view event, const base::OrderedJson& payload) override;
  void emit_all(std::string_view event, const base::OrderedJson& payload) override;
  base::Status send_to_channel(const base::OrderedJson& channel, const base::OrderedJson& message) override;

  // ---- shell::Desktop
  bool window_exists(std::string_view label) override;
  std::optional<bool> is_visible(std::string_view label) override;
  std::optional<bool> is_focused(std::string_view label) override;
  void show(std::string_view label) override;
  void hide(std::string_view label) override;
  void unminimize(std::string_view label) override;
  void set_focus(std::string_view label) override;
  void center(std::string_view label) override;
  bool move_to(std::string_view label, std::int32_t x, std::int32_t y) override;
  std::optional<shell::PhysicalSize> outer_size(std::string_view label) override;
  void start_dragging(std::string_view label) override;
  std::optional<bool> is_maximized(std::string_view label) override;
  std::optional<bool> is_minimized(std::string_view label) override;
  void set_maximized(std::string_view label, bool maximized) override;
  std::optional<std::string> title(std::string_view label) override;
  bool page_loaded(std::string_view label) override;
  base::Status write_clipboard_text(std::string_view text) override;
  base::Status write_clipboard_html(std::string_view html, std::optional<std::string_view> alt_text) override;
  std::optional<shell::PointerPosition> pointer_position() override;
  std::vector<shell::Monitor> monitors() override;
  std::optional<std::string> focused_window() override;
  void hide_application() override;
  std::optional<std::filesystem::path> choose_folder(std::string_view title,
                                                     const std::filesystem::path& start) override;
  base::Result<std::vector<std::filesystem::path>> choose_files(const commands::FilePicking& picking) override;
  base::Result<std::optional<std::filesystem::path>> choose_save_path(const commands::FileSaving& saving) override;
  void show_message(std::string_view title, std::string_view text) override;
  void allow_asset_root(const std::filesystem::path& canonical_root) override;
  void forbid_asset_root(const std::filesystem::path& canonical_root) override;
  void set_activation_policy(shell::ActivationPolicy policy) override;
  void set_app_icon(std::optional<std::vector<unsigned char>> png) override;
  void run_on_main(std::function<void()> task) override;
  void exit(int status) override;

 private:
  struct Window {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    // Set on the main loop when the page has finished loading and then
    // spoken over the bridge (its scripts run, so it hears a save request),
    // cleared when another load starts; read from any thread.
    std::unique_ptr<std::atomic<bool>> loaded;
    bool finished = false;
    bool spoke = false;
  };
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  void mark_ready(const std::string& label, Window& entry);
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  // Runs JavaScript in the page of `label`, on the main loop, while that
  // page is our own: events and channel messages never reach a page from
  // elsewhere (shell::channel_data_admitted). `handed`, when given, runs
  // once the script is on its way to the page.
  void run_script(std::string label, std::string script, std::function<void()> handed = {});

  GtkApplication* app_;
  std::shared_ptr<shell::AssetScope> scope_;
  BridgeTrace& trace_;
  commands::StateRegistry states_;
  std::map<std::string, Window, std::less<>> windows_;
  std::atomic<int> exit_status_{0};
  std::atomic<shell::ActivationPolicy> activation_policy_{shell::ActivationPolicy::Accessory};
};

}  // namespace desktop
