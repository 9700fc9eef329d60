/*
 * Derives the relay status from the pairing in the keyring and holds what a running relay would
 * share. Construction reads the secret, parses it strictly and keeps just the resulting status.
 * Later calls either copy that status under its lock or stop the relay, which raises its signal,
 * advances the generation and then clears the live flags.
 */
#include "workspace/remote_agent_state.h"

#include <utility>

#include "base/json.h"
#include "base/strict_json.h"
#include "platform/keyring_secrets.h"

namespace workspace::remote_agent {
namespace {

// An absent member and one of another type give the same empty answer, so the caller needs a
// single test for both.
std::optional<std::string> text_member(const base::Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// An unsigned integer that fits 8 bits; a float, a sign or a larger value is
// the wrong type.
std::optional<std::uint8_t> version_member(const base::Json& object) {
  auto it = object.find("version");
  if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
  auto value = it->get<std::uint64_t>();
  // The range is tested before the cast because narrowing keeps only the low 8 bits: 258 would
  // turn into 2 and pass for the current pairing version.
  if (value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

}  // namespace

std::optional<StoredPairing> parse_stored_pairing(std::string_view text) {
  // Duplicate keys are refused by the strict reader: two copies of a member
  // would leave it open which one the relay meant.
  auto parsed = base::parse_strict(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto version = version_member(*parsed);
  auto relay_base = text_member(*parsed, "relayBase");
  auto client_token = text_member(*parsed, "clientToken");
  auto device_token = text_member(*parsed, "deviceToken");
  // All four members are checked before any is dereferenced, so a partly filled pairing never gets
  // out.
  if (!version || !relay_base || !client_token || !device_token) return std::nullopt;
  return StoredPairing{.version = *version,
                       .relay_base = std::move(*relay_base),
                       .client_token = std::move(*client_token),
                       .device_token = std::move(*device_token)};
}

RemoteAgentStatus initial_status(const std::optional<StoredPairing>& pairing) {
  RemoteAgentStatus status;
  // A version 1 pairing parses well but fails this test, which leaves the default status: not
  // paired, no address.
  if (pairing && pairing->version == kPairingVersion) {
    status.paired = true;
    status.relay_url = pairing->relay_base + "/mcp";
  }
  return status;
}

RemoteAgentState::RemoteAgentState() : RemoteAgentState(platform::system_secret_store()) {}

// The state sits behind shared pointers, so copies of this object see the same status, generation
// and locks. The status is created in the body, since its first value depends on the keyring read.
RemoteAgentState::RemoteAgentState(platform::SecretStore& keyring)
    : generation_(std::make_shared<std::atomic<std::uint64_t>>(0)),
      dispatch_(std::make_shared<base::PoisonLock>(std::string(kDispatchLockPoisoned))),
      stop_(std::make_shared<base::PoisonMutex<std::optional<StopSignal>>>(std::string(kStopLockPoisoned))) {
  std::optional<StoredPairing> pairing;
  if (auto stored = platform::keyring::get(platform::keyring::kRemoteAgentToken, keyring))
    pairing = parse_stored_pairing(*stored);
  status_ = std::make_shared<base::PoisonMutex<RemoteAgentStatus>>(std::string(kStatusLockPoisoned),
                                                                    initial_status(pairing));
  // Only the status derived above is kept; the credentials go with `pairing`.
}

base::Result<RemoteAgentStatus> RemoteAgentState::status() const {
  auto guard = status_->lock();
  if (!guard) return base::fail(std::move(guard.error()));
  // The first dereference opens the result, the second the guard. The copy is made before the
  // guard is destroyed, so it is taken under the lock.
  return **guard;
}

base::Status RemoteAgentState::stop() {
  {
    // The inner block ends the stop lock's hold before the dispatch lock is requested, as the lock
    // order demands.
    auto slot = stop_->lock();
    if (!slot) return base::fail(std::move(slot.error()));
    std::optional<StopSignal>& signal = **slot;
    // The slot can be empty or hold a null pointer, hence both tests before the store.
    if (signal && *signal) (*signal)->store(true);
    signal.reset();
  }
  // Advances even when no signal was set. If a later lock is poisoned, the signal stays raised and
  // the generation stays advanced although stop() reports failure.
  generation_->fetch_add(1);
  auto dispatch = dispatch_->lock();
  if (!dispatch) return base::fail(std::move(dispatch.error()));
  // Taken while the dispatch lock is still held. The paired flag and relay address are left alone,
  // so stopping does not unpair.
  auto status = status_->lock();
  if (!status) return base::fail(std::move(status.error()));
  (*status)->active = false;
  (*status)->connected = false;
  (*status)->last_error.reset();
  return {};
}

}  // namespace workspace::remote_agent
