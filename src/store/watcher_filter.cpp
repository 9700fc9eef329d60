#include "store/watcher_filter.h"

#include <optional>
#include <string>
#include <system_error>

#include "platform/path_ops.h"
#include "store/suppress_set.h"

namespace store {
namespace fs = std::filesystem;

namespace {

// The relative path of `path` below `root`, compared component by component;
// nothing when it lies elsewhere.
std::optional<std::vector<std::string>> relative_components(const fs::path& root, const fs::path& path) {
  auto it = path.begin();
  for (const fs::path& part : root) {
    if (part.empty()) continue;
    if (it == path.end() || *it != part) return std::nullopt;
    ++it;
  }
  std::vector<std::string> rel;
  for (; it != path.end(); ++it) {
    if (!it->empty()) rel.push_back(it->string());
  }
  return rel;
}

bool kept_extension(const std::string& name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return true;  // no extension
  std::string_view extension = std::string_view(name).substr(dot + 1);
  return extension == "md" || extension == "excalidraw";
}

}  // namespace

bool event_is_relevant(const fs::path& root, const IsSuppressed& is_suppressed, const fs::path& path) {
  if (is_suppressed && is_suppressed(path)) return false;
  // Compared the way the suppress set compares: events for removed files and
  // for paths reached through a link then still line up with the root.
  fs::path normal_root = normalize_event_path(root);
  fs::path normal = normalize_event_path(path);
  auto rel = relative_components(normal_root, normal);
  if (!rel) return false;
  // The root itself: its removal must reach recovery whatever its name.
  if (rel->empty()) return true;
  if (rel->size() == 2 && (*rel)[0] == ".velkin" &&
      ((*rel)[1] == "main.json" || (*rel)[1] == "views.json" || (*rel)[1] == "chat-folders.json")) {
    return true;
  }
  for (const std::string& part : *rel) {
    if (part.starts_with('.')) return false;
  }
  if (kept_extension(rel->back())) return true;
  std::error_code ec;
  return platform::files::is_directory(normal, ec);
}

std::vector<fs::path> relevant_event_paths(const fs::path& root, const IsSuppressed& is_suppressed,
                                           const platform::FileEvent& event) {
  using platform::FileEventKind;
  std::vector<fs::path> kept;
  if (event.kind == FileEventKind::Error || event.kind == FileEventKind::Access ||
      event.kind == FileEventKind::Metadata) {
    return kept;
  }
  for (const fs::path& path : event.paths) {
    if (event_is_relevant(root, is_suppressed, path)) kept.push_back(path);
  }
  return kept;
}

}  // namespace store
