/*
 * Turns a snapshot of the web view's tree and the application's windows into one debug message,
 * after a delay. dump_drop_targets waits on a separate thread, then posts to the main loop, where
 * the snapshot is taken, formatted and logged.
 */
#include "shell/drop_target_dump.h"

#include <fmt/format.h>

#include <thread>
#include <utility>

#include "shell/drag_pasteboard.h"

namespace shell::drag {

void describe_view(const ViewNode& view, std::size_t depth, std::string& out) {
  out += fmt::format("\n{}{} {}x{} drag types ({}): {}", std::string(depth * 2, ' '), view.class_name, view.width,
                     view.height, view.drag_types.size(), type_list(view.drag_types));
  // Children follow their parent directly, indented two more spaces; a node at depth 2 gets four.
  for (const ViewNode& child : view.children) describe_view(child, depth + 1, out);
}

std::string describe_view_tree(const DropTargetSnapshot& snapshot) {
  if (!snapshot.view) return "dump: no web view: " + snapshot.missing;
  std::string out = "native view tree (class, drag types):";
  describe_view(*snapshot.view, 0, out);
  out += "\nwindows (class, title, frame, level, visible, alpha, ignoresMouse, content drag types):";
  for (const WindowInfo& w : snapshot.windows) {
    out += fmt::format("\n  {} \"{}\" {}x{}@{},{} level={} visible={} alpha={:.2f} ignoresMouse={} content={} types={}",
                       w.class_name, w.title, w.width, w.height, w.x, w.y, w.level, w.visible, w.alpha,
                       w.ignores_mouse, w.content_class, w.content_drag_types);
  }
  return out;
}

void dump_drop_targets(shell::Desktop& desktop, std::function<DropTargetSnapshot()> snapshot, DropContext context) {
  // Copied out before context is moved into the task below, which would leave its start_thread
  // unusable.
  auto start = context.start_thread;
  // Holds desktop by reference, so it must outlive the delay and the posted task. mutable lets the
  // inner lambda move the captures on instead of copying them.
  auto task = [&desktop, snapshot = std::move(snapshot), context = std::move(context)]() mutable {
    clock_of(context).sleep_for(kDumpDelay);
    desktop.run_on_main([snapshot = std::move(snapshot), context = std::move(context)] {
      debug_log(context, describe_view_tree(snapshot()));
    });
  };
  if (start) {
    start(std::move(task));
  } else {
    std::thread(std::move(task)).detach();
  }
}

}  // namespace shell::drag
