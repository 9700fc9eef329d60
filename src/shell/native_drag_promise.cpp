/*
 * Turns drag events into front-end events and dropped content into authorised file paths.
 * handle_drag_drop reports the drag phases and sends a drop straight to deliver when it has paths,
 * or through materialise, which first makes files from the pasteboard. Promised files come back
 * through callbacks sharing one PromiseTally, and promise_complete calls deliver on the last
 * expected one; the other routes deliver before they return. Authorisation happens in deliver
 * alone, which then emits either the authorised or the refused event.
 */
#include "shell/native_drag_promise.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "base/json.h"
#include "platform/file_system.h"
#include "platform/path_ops.h"
#include "shell/drop_staging.h"
#include "store/import_authorizations.h"

namespace shell::drag {
namespace fs = std::filesystem;

namespace {

using shell::DragDropEvent;
using shell::PointerPosition;

bool offers_any(const std::vector<std::string>& types, const std::vector<std::string>& wanted) {
  return std::any_of(types.begin(), types.end(),
                     [&](const std::string& type) { return std::find(wanted.begin(), wanted.end(), type) != wanted.end(); });
}

// Null both when the context has no pasteboard source and when that source returns null, so
// callers have a single pointer to test.
DragPasteboard* pasteboard_of(const DropContext& context) {
  return context.drag_pasteboard ? context.drag_pasteboard() : nullptr;
}

// A drag without paths counts as one item when something could be
// materialised from it.
std::uint64_t count_without_paths(const DropContext& context) {
  DragPasteboard* pasteboard = pasteboard_of(context);
  if (pasteboard == nullptr) return 0;
  std::vector<std::string> types = pasteboard->types();
  std::vector<std::string> wanted = pasteboard->promise_readable_types();
  wanted.emplace_back(kTiffType);
  wanted.emplace_back(kPngType);
  return offers_any(types, wanted) ? 1 : 0;
}

// O_EXCL together with O_CREAT makes the open fail when the name is taken, even by a symbolic
// link, so an existing file is not overwritten. Mode 0600 gives access to the owner only.
bool write_new_file(const fs::path& file, std::string_view bytes) {
  platform::files::FileSystem& files = platform::files::real_file_system();
  platform::files::UniqueFd fd = platform::files::open_path(file, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (!fd) return false;
  bool written = platform::files::write_all(fd.get(), bytes, files) == 0;
  // A write error may surface only at close, so its result counts too. The close stands left of &&
  // so that it also runs after a failed write, before the unlink below.
  written = files.close(fd.release()) == 0 && written;
  // Besides dropping a partial image, this leaves the staging folder empty again, which
  // materialise needs in order to remove it.
  if (!written) files.unlink(AT_FDCWD, file.c_str());
  return written;
}

// A drop that brought no paths: whatever its pasteboard holds becomes files
// in a staging folder first.
void materialise(shell::Desktop& desktop, const DropContext& context, PointerPosition position) {
  const bool debug = debug_enabled(context);
  DragPasteboard* pasteboard = pasteboard_of(context);
  std::vector<std::string> types = pasteboard ? pasteboard->types() : std::vector<std::string>{};
  std::vector<std::string> promise_types =
      pasteboard ? pasteboard->promise_readable_types() : std::vector<std::string>{};
  DropPayloadKind kind = classify(types, promise_types);
  if (debug) {
    debug_log(context, fmt::format("drop pasteboard types {} → {}", type_list(types), kind_name(kind)));
    debug_log(context, fmt::format("drop promise types readable here {}", type_list(promise_types)));
  }
  // The pointer is tested beside the kind because everything below dereferences it.
  if (kind == DropPayloadKind::Nothing || pasteboard == nullptr) {
    deliver(desktop, context, 0, {}, position);
    return;
  }

  base::WallTime now = clock_of(context).wall_now();
  auto temp = temp_dir_of(context);
  // Without a temporary directory the bare folder name serves only the failure message: nothing is
  // swept or created, and the lookup's own error is passed on.
  fs::path area = temp ? *temp / kStagingFolderName : fs::path(kStagingFolderName);
  if (temp) sweep_staging_area(area, now);
  auto folder = temp ? make_drop_folder(area, new_uuid_of(context)) : base::Result<fs::path>(std::unexpected(temp.error()));
  if (!folder) {
    report(context, fmt::format("velkin: native drop could not stage under {}: {}", area.string(), folder.error()));
    deliver(desktop, context, 0, {}, position);
    return;
  }

  std::vector<std::shared_ptr<FilePromise>> promises = pasteboard->file_promises();
  // The loops below dereference each entry. If only null entries were offered, the list becomes
  // empty and the drop falls through to the image data.
  std::erase(promises, nullptr);
  if (!promises.empty()) {
    if (debug) {
      debug_log(context, fmt::format("drop calling in {} file promise(s) → {}", promises.size(), folder->string()));
    }
    std::size_t expected = 0;
    // A promise reporting no file types still counts as one expected callback: promises with 2, 0
    // and 1 types give 2 + 1 + 1 = 4.
    for (const auto& promise : promises) expected += std::max<std::size_t>(1, promise->file_type_count());
    auto tally = std::make_shared<PromiseTally>();
    // Both counts are set before the first receive call, so a callback that runs during that call
    // already sees the full total. Only remaining goes down; expected stays as the offered count
    // for delivery.
    tally->remaining = expected;
    tally->expected = expected;
    for (const auto& promise : promises) {
      // The closure owns a share of the tally and its own copies of context and position, since it
      // may run after this function has returned. The desktop is held by reference and must
      // outlive the last callback.
      promise->receive(*folder, [tally, &desktop, context, position](std::optional<fs::path> path) {
        promise_complete(tally, desktop, context, position, std::move(path));
      });
    }
    return;  // delivered by the last callback
  }

  std::optional<std::string> png = pasteboard->png_data();
  if (!png) {
    // TIFF data is read only when there is no PNG, and is of use only if the context supplies a
    // converter; otherwise png stays empty and the drop is refused.
    if (auto tiff = pasteboard->tiff_data(); tiff && context.tiff_to_png) png = context.tiff_to_png(*tiff);
  }
  if (png) {
    fs::path file = *folder / dropped_image_name(now);
    if (write_new_file(file, *png)) {
      if (debug) debug_log(context, fmt::format("drop wrote pasteboard image bytes → {}", file.string()));
      deliver(desktop, context, 1, {file}, position);
      return;
    }
  }

  std::error_code ignored;
  // Only an empty folder is removed, and errors are ignored because the drop is refused with count
  // 0 either way.
  if (platform::files::is_empty(*folder, ignored)) platform::files::remove(*folder, ignored);
  if (debug) debug_log(context, fmt::format("drop had {} types but yielded no file", kind_name(kind)));
  deliver(desktop, context, 0, {}, position);
}

}  // namespace

void emit_drag_phase(shell::Desktop& desktop, std::string_view phase, double x, double y, std::uint64_t count) {
  desktop.emit_all(kNativeDragEvent,
                   base::OrderedJson{{"phase", std::string(phase)}, {"x", x}, {"y", y}, {"count", count}});
}

void deliver(shell::Desktop& desktop, const DropContext& context, std::uint64_t offered,
             const std::vector<fs::path>& paths, PointerPosition position) {
  std::vector<std::string> granted;
  // With no authorisation state registered, granted stays empty and the refusal below is emitted.
  if (auto grants = desktop.states().find<store::ImportAuthorizations>()) {
    granted = grants->authorize_native_drop(paths);
  }
  if (debug_enabled(context)) {
    debug_log(context, fmt::format("drop delivery: offered={} granted={} position={},{}", offered, granted.size(),
                                   position.x, position.y));
  }
  // One granted path is enough: if 1 of 3 is granted, the authorised event carries that one and no
  // refusal is sent for the other two.
  if (!granted.empty()) {
    desktop.emit_all(kNativeDropAuthorizedEvent,
                     base::OrderedJson{{"paths", granted}, {"position", {{"x", position.x}, {"y", position.y}}}});
    return;
  }
  report(context, fmt::format("velkin: native drop granted none of {} dropped item(s)", offered));
  desktop.emit_all(kNativeDropRefusedEvent, base::OrderedJson{{"count", offered}});
}

// With 2 expected, the first call lowers remaining to 1 and returns, the second reaches 0 and
// delivers, and a third stops at the done test. A failed file adds no path but still counts down,
// so it cannot hold up the others.
void promise_complete(const std::shared_ptr<PromiseTally>& tally, shell::Desktop& desktop,
                      const DropContext& context, PointerPosition position, std::optional<fs::path> path) {
  if (tally->done) return;
  if (path && !path->empty()) tally->paths.push_back(std::move(*path));
  // The count is unsigned, so decrementing it at zero would wrap to a huge value and the delivery
  // would never come.
  if (tally->remaining > 0) --tally->remaining;
  if (tally->remaining > 0) return;
  // Set before deliver runs, so a call arriving during delivery returns at once instead of
  // delivering a second time.
  tally->done = true;
  std::vector<fs::path> paths = std::move(tally->paths);
  if (debug_enabled(context)) {
    report(context,
           fmt::format("velkin: drop promise complete — {} of {} file(s) arrived", paths.size(), tally->expected));
  }
  deliver(desktop, context, tally->expected, paths, position);
}

void handle_drag_drop(shell::Desktop& desktop, const DragDropEvent& event, const DropContext& context) {
  const bool debug = debug_enabled(context);
  switch (event.kind) {
    case DragDropEvent::Kind::Enter: {
      if (debug) debug_log(context, fmt::format("drag enter, {} path(s)", event.paths.size()));
      std::uint64_t count = event.paths.empty() ? count_without_paths(context) : event.paths.size();
      emit_drag_phase(desktop, "over", event.position.x, event.position.y, count);
      return;
    }
    case DragDropEvent::Kind::Over:
      emit_drag_phase(desktop, "over", event.position.x, event.position.y, 1);
      return;
    case DragDropEvent::Kind::Leave:
      if (debug) debug_log(context, "drag leave");
      emit_drag_phase(desktop, "leave", 0, 0, 0);
      return;
    case DragDropEvent::Kind::Drop:
      break;
  }
  if (debug) debug_log(context, fmt::format("drop event, {} path(s)", event.paths.size()));
  // Sent before any delivery, so the front end sees the drag end before it learns the drop's
  // outcome.
  emit_drag_phase(desktop, "leave", 0, 0, 0);
  if (debug) debug_log(context, fmt::format("drop with {} file path(s)", event.paths.size()));
  if (!event.paths.empty()) {
    deliver(desktop, context, event.paths.size(), event.paths, event.position);
    return;
  }
  materialise(desktop, context, event.position);
}

shell::DragDropHandler drag_drop_handler(DropContext context) {
  return [context = std::move(context)](shell::Desktop& desktop, std::string_view, const shell::DragDropEvent& event) {
    handle_drag_drop(desktop, event, context);
  };
}

}  // namespace shell::drag
