#pragma once
// The private browser tabs over WebKitGTK: each tab a web view laid over the
// main window's page in its GtkOverlay, at the bounds the front end gives.
// All tabs share one web context of their own, apart from the application's
// (no velkin schemes, no command bridge), and every tab view is ephemeral,
// so cookies, caches and storage are its own and live only in memory while
// it exists. Downloads are cancelled as they start; pages that want a new
// window get none (the front end is told instead).
//
// Every method may be called from any thread (the commands run on the
// command thread or a worker); the work is done on the GTK main thread, and
// the caller waits for it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "base/json_fwd.h"
#include "shell/private_browser.h"
#include "shell/web_compositing.h"

namespace desktop {

class GtkPrivateBrowserViews final : public shell::private_browser::WebViews {
 public:
  // `main_overlay`: the main window's overlay, null while there is none.
  // `emit`: sends an event with its payload to the window "main".
  // `compositing`: the application windows' choice, which the tabs share.
  using Emit = std::function<void(std::string_view event, const base::OrderedJson& payload)>;
  GtkPrivateBrowserViews(std::function<GtkOverlay*()> main_overlay, Emit emit,
                         shell::WebCompositing compositing = shell::WebCompositing::EngineDefault);
  ~GtkPrivateBrowserViews() override;
  GtkPrivateBrowserViews(const GtkPrivateBrowserViews&) = delete;
  GtkPrivateBrowserViews& operator=(const GtkPrivateBrowserViews&) = delete;

  bool exists(std::string_view label) override;
  bool main_window_exists() override;
  base::Status create(std::string_view label, std::string_view tab_id, const std::string& url,
                      const shell::private_browser::Bounds& bounds) override;
  base::Status set_bounds(std::string_view label, const shell::private_browser::Bounds& bounds) override;
  base::Status set_visible(std::string_view label, bool visible) override;
  base::Status load(std::string_view label, const std::string& url) override;
  base::Status reload(std::string_view label) override;
  base::Status evaluate(std::string_view label, const std::string& script) override;
  base::Status close(std::string_view label) override;
  std::optional<std::string> current_url(std::string_view label) override;
  void request_playback_state(std::string_view label, std::function<void(int)> reply) override;

  // The tab's web view, for tests; null when there is none.
  WebKitWebView* view(std::string_view label) const;

  struct Tab {
    GtkPrivateBrowserViews* owner = nullptr;
    std::string tab_id;
    WebKitWebView* view = nullptr;
    shell::private_browser::Bounds bounds;
  };
  // For the signal handlers.
  void emit(std::string_view event, const base::OrderedJson& payload) const { emit_(event, payload); }

 private:
  // The methods above, on the main thread.
  bool exists_here(std::string_view label);
  bool main_window_exists_here();
  base::Status create_here(std::string_view label, std::string_view tab_id, const std::string& url,
                           const shell::private_browser::Bounds& bounds);
  base::Status set_bounds_here(std::string_view label, const shell::private_browser::Bounds& bounds);
  base::Status set_visible_here(std::string_view label, bool visible);
  base::Status load_here(std::string_view label, const std::string& url);
  base::Status reload_here(std::string_view label);
  base::Status evaluate_here(std::string_view label, const std::string& script);
  base::Status close_here(std::string_view label);
  std::optional<std::string> current_url_here(std::string_view label);
  void request_playback_state_here(std::string_view label, std::function<void(int)> reply);

  Tab* find(std::string_view label) const;
  WebKitWebContext* context();

  std::function<GtkOverlay*()> main_overlay_;
  Emit emit_;
  shell::WebCompositing compositing_;
  WebKitWebContext* context_ = nullptr;
  std::map<std::string, std::unique_ptr<Tab>, std::less<>> tabs_;
};

}  // namespace desktop
