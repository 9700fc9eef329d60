#pragma once
// The drop-target diagnostics of VELKIN_DEBUG_DROPS: a while after start-up,
// one debug-log message describing the main window's web view and its
// descendants with the drag types each accepts, and every application
// window. The desktop takes the snapshot (widgets on GTK); the text is made
// here:
//
//   native view tree (class, drag types):
//   WebKitWebView 980x640 drag types (2): ["text/uri-list", "image/png"]
//     <child> …                                   (two spaces per depth)
//   windows (class, title, frame, level, visible, alpha, ignoresMouse, content drag types):
//     GtkApplicationWindow "velkin" 980x640@310,180 level=normal visible=true alpha=1.00 ignoresMouse=false content=WebKitWebView types=2
//
// Without a view the message is "dump: no web view: <why>".
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/desktop.h"
#include "shell/drop_context.h"

namespace shell::drag {

inline constexpr std::chrono::seconds kDumpDelay{4};

struct ViewNode {
  std::string class_name;
  int width = 0;
  int height = 0;
  std::vector<std::string> drag_types;
  std::vector<ViewNode> children;
};

struct WindowInfo {
  std::string class_name;
  std::string title;
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
  std::string level;
  bool visible = false;
  double alpha = 1;
  bool ignores_mouse = false;
  std::string content_class;
  std::size_t content_drag_types = 0;
};

struct DropTargetSnapshot {
  // The web view's tree; none, with the reason in `missing`, when there is
  // no web view to describe.
  std::optional<ViewNode> view;
  std::string missing;
  std::vector<WindowInfo> windows;
};

// Appends one line for `view` and for each descendant, depth first.
void describe_view(const ViewNode& view, std::size_t depth, std::string& out);

// The whole message for one snapshot.
std::string describe_view_tree(const DropTargetSnapshot& snapshot);

// Starts a thread (context.start_thread) that waits kDumpDelay on the
// context's clock, then has the main loop take the snapshot and write it as
// one debug-log message.
void dump_drop_targets(shell::Desktop& desktop, std::function<DropTargetSnapshot()> snapshot, DropContext context);

}  // namespace shell::drag
