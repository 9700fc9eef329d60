#pragma once
// The accelerators of the five global shortcut actions, one slot per action
// in a fixed order, each behind its own lock. An empty slot means the action
// has no shortcut. The slots start with the default bindings; the start-up
// setup empties a slot whose registration fails, and the front end rebinds
// them at every start (they are not persisted here).
#include <array>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

class GlobalChords {
 public:
  static constexpr std::size_t kSlots = 5;
  // Action ids, compared byte for byte, in slot order.
  static constexpr std::array<std::string_view, kSlots> kActionIds = {
      "capture.summon", "app.toggleWindow", "quick.summon", "chat.summon", "palette.summon"};
  static constexpr std::array<std::string_view, kSlots> kDefaultAccelerators = {"Alt+C", "Alt+Space", "Alt+Q",
                                                                                "Alt+A", "Alt+F"};

  GlobalChords();

  // The slot of an action id; none for any other text.
  static std::optional<std::size_t> slot_of(std::string_view action_id);

  // A copy of the slot's accelerator, taken with the lock held only for the
  // copy. `slot` must be below kSlots.
  std::optional<std::string> accelerator(std::size_t slot) const;

  // Runs `edit` on the slot's accelerator with its lock held throughout, so
  // two rebinds of one slot cannot interleave; answers what `edit` answers.
  template <class F>
  auto with_slot(std::size_t slot, F&& edit) {
    std::lock_guard lock(slots_[slot].mutex);
    return edit(slots_[slot].accelerator);
  }

 private:
  struct Slot {
    mutable std::mutex mutex;
    std::optional<std::string> accelerator;
  };
  std::array<Slot, kSlots> slots_;
};

}  // namespace shell
