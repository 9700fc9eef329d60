/*
 * Registers ids in a mutex-guarded set and ties each entry's life to a movable Reservation, whose
 * destructor erases it.
 */
#include "helper/in_flight.h"

#include <utility>

namespace helper {

// Clears the source's set pointer, so its destructor doesn't release an id the new object now
// holds.
Reservation::Reservation(Reservation&& other) noexcept
    : set_(std::exchange(other.set_, nullptr)), id_(std::move(other.id_)) {}

Reservation::~Reservation() {
  if (set_ != nullptr) set_->release(id_);
}

std::optional<Reservation> InFlightSet::reserve(const std::string& id) {
  std::lock_guard lock(mutex_);
  if (!ids_.insert(id).second) return std::nullopt;
  return Reservation(this, id);
}

bool InFlightSet::contains(const std::string& id) {
  std::lock_guard lock(mutex_);
  return ids_.contains(id);
}

void InFlightSet::release(const std::string& id) {
  std::lock_guard lock(mutex_);
  ids_.erase(id);
}

}  // namespace helper
