#pragma once
// Native drag and drop onto the application's windows. The front end may
// import only files the core has authorised (store::ImportAuthorizations,
// 30 seconds), so drags over a web view become three events, sent to every
// window:
//   velkin:native-drag           {"phase": "over"|"leave", "x", "y", "count"}
//   velkin:native-drop-authorized {"paths": [canonical paths], "position": {"x", "y"}}
//   velkin:native-drop-refused   {"count": items the drop offered}
//
// Handling one event (on the main thread):
//   Enter: "over" at the position, counting the paths; without paths the
//     count is 1 when the drag offers a promise-readable or PNG/TIFF type,
//     else 0.
//   Over: "over" at the position, count 1.
//   Leave: "leave" at 0, 0, count 0.
//   Drop: "leave" at 0, 0, count 0 first; then the paths are delivered, or,
//     when the drop has none, it is materialised from the drag pasteboard
//     (drag_pasteboard.h): files promised by another application are called
//     into a fresh staging folder (drop_staging.h) and delivered once the
//     last one arrived; PNG data (or TIFF data converted to PNG) is written
//     there as one "Dropped image …png"; anything else is refused with count
//     0 and leaves no staging folder.
// Delivery grants the existing regular files among the paths; with at least
// one granted it emits the authorised event, otherwise it writes
// "velkin: native drop granted none of <offered> dropped item(s)" to standard
// error and emits the refused event with the offered count. Every step is
// written to the debug log when VELKIN_DEBUG_DROPS is "1" (drop_context.h).
//
// On Linux (GTK) there are no file promises: a drop never takes that path.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "shell/desktop.h"
#include "shell/drag_drop_event.h"
#include "shell/drop_context.h"
#include "shell/windows.h"

namespace shell::drag {

inline constexpr std::string_view kNativeDragEvent = "velkin:native-drag";
inline constexpr std::string_view kNativeDropAuthorizedEvent = "velkin:native-drop-authorized";
inline constexpr std::string_view kNativeDropRefusedEvent = "velkin:native-drop-refused";

// Emits velkin:native-drag to every window.
void emit_drag_phase(shell::Desktop& desktop, std::string_view phase, double x, double y, std::uint64_t count);

// Authorises `paths` with the desktop's store::ImportAuthorizations (none
// registered grants nothing) and emits the outcome; `offered` is the refusal's
// count.
void deliver(shell::Desktop& desktop, const DropContext& context, std::uint64_t offered,
             const std::vector<std::filesystem::path>& paths, shell::PointerPosition position);

// What the callbacks of one promise drop share: they run on the main thread
// one after the other, so it needs no lock.
struct PromiseTally {
  std::vector<std::filesystem::path> paths;
  std::size_t remaining = 0;
  std::size_t expected = 0;
  bool done = false;
};

// One promised file arrived (its path) or failed (none). The callback that
// brings the count of expected files delivers them all, once, offering the
// expected count; later calls do nothing. Fewer calls deliver nothing.
void promise_complete(const std::shared_ptr<PromiseTally>& tally, shell::Desktop& desktop,
                      const DropContext& context, shell::PointerPosition position,
                      std::optional<std::filesystem::path> path);

// Handles one drag-and-drop event of an application window's web view.
void handle_drag_drop(shell::Desktop& desktop, const shell::DragDropEvent& event, const DropContext& context);

// The handler to give shell::on_webview_event: handle_drag_drop with
// `context`, whatever the window.
shell::DragDropHandler drag_drop_handler(DropContext context);

}  // namespace shell::drag
