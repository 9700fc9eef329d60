#pragma once
// What native drag and drop reads of the process, gathered so tests can give
// their own: the environment (VELKIN_DEBUG_DROPS), the per-user temporary
// folder that holds the staging area and the debug log, the clock, standard
// error, fresh UUIDs, the drag being dropped, image conversion and how the
// drop-target dump starts its thread. Every member may be left empty (null)
// for the process's own.
//
// The debug log is on only while VELKIN_DEBUG_DROPS is exactly "1"; it is
// read again at each use. The log is the file "velkin-drops-debug.log" in
// the per-user temporary folder, appended to, created with mode 0600 and
// never opened through a symbolic link; each message is one line "<seconds
// since the Unix epoch> velkin: <message>" there and "velkin: <message>" on
// standard error. Failures to open or write it are ignored.
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "shell/drag_pasteboard.h"

namespace shell::drag {

inline constexpr std::string_view kDebugLogName = "velkin-drops-debug.log";

struct DropContext {
  // An environment variable's value; none when unset.
  std::function<std::optional<std::string>(std::string_view name)> getenv;
  // The per-user temporary folder (platform::user_temp_dir).
  std::function<base::Result<std::filesystem::path>()> temp_dir;
  // Wall time of the log lines, image names and the staging sweep; the
  // dump's wait.
  base::Clock* clock = nullptr;
  // Standard error.
  std::ostream* diagnostics = nullptr;
  // A fresh random version-4 UUID, hyphenated, lower case.
  std::function<std::string()> new_uuid;
  // The drag being dropped; null (or empty) when the desktop offers none.
  std::function<DragPasteboard*()> drag_pasteboard;
  // TIFF image bytes as PNG bytes; none when they cannot be converted. Empty:
  // TIFF data is never converted.
  std::function<std::optional<std::string>(std::string_view tiff)> tiff_to_png;
  // Starts a task on a thread of its own (a detached std::thread).
  std::function<void(std::function<void()> task)> start_thread;
};

// Whether VELKIN_DEBUG_DROPS is exactly "1" at this moment.
bool debug_enabled(const DropContext& context);

// Appends `message` to the debug log and writes it to standard error.
// Callers check debug_enabled first.
void debug_log(const DropContext& context, std::string_view message);

// Writes one line (a newline is added) to standard error.
void report(const DropContext& context, std::string_view line);

base::Clock& clock_of(const DropContext& context);
base::Result<std::filesystem::path> temp_dir_of(const DropContext& context);
std::string new_uuid_of(const DropContext& context);

// A random version-4 UUID from the system's generator: 8-4-4-4-12 lower-case
// hexadecimal digits.
std::string random_uuid_v4();

}  // namespace shell::drag
