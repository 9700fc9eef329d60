#pragma once
// Which file-system events a vault watcher reports: changes to notes, boards,
// folders and the three shared manifests of `.velkin`, never the store's own
// writes (still in the suppress set), hidden files, temporary siblings or
// attachments.
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/file_events.h"

namespace store {

// Whether the store marked the path as its own write within the last moments.
using IsSuppressed = std::function<bool(const std::filesystem::path&)>;

// The event's relevant paths in the event's order, each as the event
// delivered it. Errors, reads and metadata-only changes have none.
std::vector<std::filesystem::path> relevant_event_paths(const std::filesystem::path& root,
                                                        const IsSuppressed& is_suppressed,
                                                        const platform::FileEvent& event);

// Keep (true) or drop one path of an event.
bool event_is_relevant(const std::filesystem::path& root, const IsSuppressed& is_suppressed,
                       const std::filesystem::path& path);

}  // namespace store
