#pragma once
// One drag-and-drop event over a web view, as the desktop reports it: a
// drag entered (with the file paths it carries), moved over, was dropped
// (with its file paths) or left. The position is in the web view's
// coordinates. Paths are only those the desktop could read from the drag.
#include <filesystem>
#include <vector>

#include "shell/desktop.h"

namespace shell {

struct DragDropEvent {
  enum class Kind { Enter, Over, Drop, Leave };
  Kind kind = Kind::Over;
  std::vector<std::filesystem::path> paths;  // Enter and Drop
  PointerPosition position;                  // Enter, Over and Drop
};

}  // namespace shell
