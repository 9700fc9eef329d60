#pragma once
// The request ids of the agent runs in progress on any connection, so that a
// second run with the same id is refused while the first one lasts.
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace helper {

class InFlightSet;

// Holds one id in the set; dropping it takes the id out again, on every path.
class Reservation {
 public:
  Reservation(Reservation&& other) noexcept;
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;
  Reservation& operator=(Reservation&&) = delete;
  ~Reservation();

  const std::string& id() const { return id_; }

 private:
  friend class InFlightSet;
  Reservation(InFlightSet* set, std::string id) : set_(set), id_(std::move(id)) {}
  InFlightSet* set_;
  std::string id_;
};

class InFlightSet {
 public:
  // Adds the id and returns its reservation, or nothing when it is already in
  // flight.
  std::optional<Reservation> reserve(const std::string& id);
  bool contains(const std::string& id);

 private:
  friend class Reservation;
  void release(const std::string& id);

  std::mutex mutex_;
  std::set<std::string> ids_;
};

}  // namespace helper
