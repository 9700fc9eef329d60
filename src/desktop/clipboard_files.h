#pragma once
// shell::pasteboard::Clipboard over the GTK clipboard (the X11 CLIPBOARD selection):
// files copied in a file manager arrive as "x-special/gnome-copied-files"
// (GNOME, Cinnamon, MATE, Xfce) or "text/uri-list" (KDE and others); only
// local file URIs count (uri_list.h). The change count goes up by one each
// time the clipboard's owner changes, that is with every new copy, which X11
// reports through the XFixes extension; a display without it never moves
// the count.
//
// Made on the main thread; callable from any thread. Off the main thread a
// read is asked of the main loop and waited for at most `limit` (an owner
// that does not answer yields nothing); on the main thread it waits in a
// nested main loop, as GTK's own clipboard reads do.
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/pasteboard.h"

namespace desktop {

class ClipboardFiles final : public shell::pasteboard::Clipboard {
 public:
  explicit ClipboardFiles(GtkClipboard* clipboard = nullptr,
                          std::chrono::milliseconds limit = std::chrono::milliseconds(2000));
  ~ClipboardFiles() override;
  ClipboardFiles(const ClipboardFiles&) = delete;
  ClipboardFiles& operator=(const ClipboardFiles&) = delete;

  bool has_file_urls() override;
  std::uint64_t change_count() override { return changes_.load(); }
  std::vector<std::string> file_paths() override;

 private:
  std::vector<std::string> targets();
  std::optional<std::string> contents(const char* target);

  GtkClipboard* clipboard_;
  std::chrono::milliseconds limit_;
  std::atomic<std::uint64_t> changes_{0};
  gulong owner_change_ = 0;
};

}  // namespace desktop
