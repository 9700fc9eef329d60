#pragma once
// File-system change notification for a folder tree. A source watches one
// root recursively (folders created later are watched as they appear, and
// what appeared in them before their watch is reported too) and delivers the
// raw events, in batches as the system hands them over, on its own thread.
// A lost event queue is reported as "everything below the root changed", and
// the root's own removal is reported so the caller can recover. A removed
// root is waited for: when a folder is back at its path (created again or
// moved back) it is watched again and its return reported.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace platform {

enum class FileEventKind {
  Access,       // read only
  Metadata,     // permissions, times, extended attributes
  Create,
  Remove,
  Modify,       // data change
  Rename,       // paths: the old path, the new one, or both in that order
  Other,
  Rescan,       // events were lost: anything below paths[0] (the root) may have changed
  RootRemoved,  // the watched root was deleted or moved away; paths[0] is the root
  RootRestored, // a folder is at the root's path again and watched; anything below paths[0] may have changed
  Error,        // `error` says what could not be watched; no paths
};

struct FileEvent {
  FileEventKind kind = FileEventKind::Other;
  std::vector<std::filesystem::path> paths;  // absolute, below the root as it was given
  bool is_dir = false;
  std::string error;

  bool operator==(const FileEvent&) const = default;
};

using FileEventSink = std::function<void(std::vector<FileEvent>)>;

struct WatchOptions {
  // Folders below the root for which this answers false are neither watched
  // nor scanned (the root is always watched). Unset: every folder.
  std::function<bool(const std::filesystem::path&)> watch_folder;
};

class FileEventSource {
 public:
  virtual ~FileEventSource() = default;
  // Starts watching; fails with "watch {}: {}" when the root cannot be watched.
  virtual base::Status start(const std::filesystem::path& root, FileEventSink sink, WatchOptions options = {}) = 0;
  // Stops watching; once it returns the sink is not called again. Idempotent.
  virtual void stop() = 0;
};

// The Linux source, on inotify.
std::unique_ptr<FileEventSource> make_inotify_source();

}  // namespace platform
