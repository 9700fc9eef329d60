#pragma once
// The user's Trash. An item removed for good from a vault is handed to the
// desktop's Trash (the freedesktop Trash, through GIO), so the user can still
// get it back from the file manager; callers keep their own fallback for a
// Trash that refuses the item.
#include <filesystem>

#include "base/result.h"

namespace platform {

class Trash {
 public:
  virtual ~Trash() = default;

  // Moves the file or folder into the user's Trash. The failure is the bare
  // cause; callers decide what to do with it.
  virtual base::Status move_to_trash(const std::filesystem::path& path) = 0;
};

// g_file_trash: the home Trash ($XDG_DATA_HOME/Trash) for items on the home
// file system, the volume's .Trash-$UID for items elsewhere.
class GioTrash final : public Trash {
 public:
  base::Status move_to_trash(const std::filesystem::path& path) override;
};

// The Trash of this process (a GioTrash), created on first use.
Trash& system_trash();

}  // namespace platform
