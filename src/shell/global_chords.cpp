/*
 * Fills the slots with their default bindings and answers lookups by action id or slot number.
 */
#include "shell/global_chords.h"

namespace shell {

GlobalChords::GlobalChords() {
  // Slot 1, for example, pairs "app.toggleWindow" with "Alt+Space".
  for (std::size_t i = 0; i < kSlots; ++i) slots_[i].accelerator = std::string(kDefaultAccelerators[i]);
}

std::optional<std::size_t> GlobalChords::slot_of(std::string_view action_id) {
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (kActionIds[i] == action_id) return i;
  }
  return std::nullopt;
}

std::optional<std::string> GlobalChords::accelerator(std::size_t slot) const {
  std::lock_guard lock(slots_[slot].mutex);
  return slots_[slot].accelerator;
}

}  // namespace shell
