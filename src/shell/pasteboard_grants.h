#pragma once
// Which clipboard content has had its files handed out: the clipboard's
// change count at the last hand-out, none at first. Files copied once are
// granted for import at most once; a new copy (even of the same files)
// changes the count and may be handed out again. Registered as a
// process-wide state object (shell_states.h).
#include <cstdint>
#include <optional>

#include "base/poison_mutex.h"

namespace shell::pasteboard {

class PasteboardGrants {
 public:
  // Records `change_count` and answers true, unless it is the count
  // recorded already or the lock is poisoned (false, nothing recorded).
  bool hand_out(std::uint64_t change_count);

  std::optional<std::uint64_t> last_handed_out();

 private:
  base::PoisonMutex<std::optional<std::uint64_t>> last_{"pasteboard grant lock poisoned"};
};

}  // namespace shell::pasteboard
