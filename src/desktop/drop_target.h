#pragma once
// The application windows' web views as drop targets for files and images.
// GTK's drag signals over a web view become shell::DragDropEvent values handed
// to shell::on_webview_event with the view's window label:
//   - a drag from another application that offers "text/uri-list",
//     "image/png" or "image/tiff" is ours: Enter (with the file paths of its
//     URI list, read at once) on its first motion, Over on each further
//     motion, Leave when it leaves, and Drop with the file paths, or without
//     paths and with the image bytes on drag_pasteboard() when the list names
//     no local file;
//   - any other drag (text, and every drag that starts in a web view of this
//     process) is left to WebKit as before.
// WebKit connects its own drag handlers to the view first; while a drag is
// ours they are blocked, so the page sees nothing of it. GTK reports a leave
// just before every drop; that leave is held back until the main loop is
// idle and dropped when the drop follows. The accepted action is always a
// copy, so a file manager never deletes what was dropped.
//
// Main thread only. DropTargets must outlive the views it is attached to.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/desktop.h"
#include "shell/drag_pasteboard.h"
#include "shell/windows.h"

namespace desktop {

// The data of the drop being handed over: its types and the image bytes read
// for it. There are no file promises on Linux.
class DropData final : public shell::drag::DragPasteboard {
 public:
  std::vector<std::string> types() override { return offered; }
  std::vector<std::string> promise_readable_types() override { return {}; }
  std::vector<std::shared_ptr<shell::drag::FilePromise>> file_promises() override { return {}; }
  std::optional<std::string> png_data() override { return png; }
  std::optional<std::string> tiff_data() override { return tiff; }

  std::vector<std::string> offered;
  std::optional<std::string> png;
  std::optional<std::string> tiff;
};

class DropTargets {
 public:
  // Watches every web view's drags from now on (a GTK emission hook); made
  // on the main thread after gtk_init.
  explicit DropTargets(shell::Desktop& desktop, shell::DragDropHandler handler = {});
  ~DropTargets();
  DropTargets(const DropTargets&) = delete;
  DropTargets& operator=(const DropTargets&) = delete;

  // The handler may use drag_pasteboard() while it runs.
  void set_handler(shell::DragDropHandler handler);
  void attach(WebKitWebView* view, std::string label);

  // The data of the drag being handed to the handler; null outside a call.
  shell::drag::DragPasteboard* drag_pasteboard() const { return current_; }

  struct Target;  // one view's drag in progress

 private:
  friend struct TargetAccess;
  void hand_over(Target& target, shell::DragDropEvent event, DropData data);

  shell::Desktop& desktop_;
  shell::DragDropHandler handler_;
  shell::drag::DragPasteboard* current_ = nullptr;
  gulong motion_hook_ = 0;
  std::vector<std::unique_ptr<Target>> targets_;
};

}  // namespace desktop
