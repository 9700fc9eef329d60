/*
 * Compares and replaces the last count under one lock, so of two concurrent calls with the same
 * count only one gets true.
 */
#include "shell/pasteboard_grants.h"

namespace shell::pasteboard {

bool PasteboardGrants::hand_out(std::uint64_t change_count) {
  auto last = last_.lock();
  if (!last) return false;
  if (**last == change_count) return false;
  **last = change_count;
  return true;
}

std::optional<std::uint64_t> PasteboardGrants::last_handed_out() {
  auto last = last_.lock();
  if (!last) return std::nullopt;
  return **last;
}

}  // namespace shell::pasteboard
