#pragma once
// The remote-agent relay's state for this application run: whether a
// pairing with a relay is stored in the keyring, and the status, generation,
// dispatch lock and stop signal that a running relay would share.
//
// The pairing is read once, when the state is built, and only what may be
// shown survives that read: `paired` and the relay address. The two
// credentials of the stored pairing never leave the parsing step — no
// member, reply, sentence or log line carries them.
//
// This build never starts the relay; its commands answer the
// development-builds sentence. The vault lifecycle still stops it through
// stop() when the active vault changes, so a later relay cannot keep working
// on the vault that went away.
//
// Lock order: the stop lock is released before the dispatch lock is taken;
// the status lock is taken only inside the dispatch lock.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/poison_mutex.h"
#include "base/result.h"
#include "platform/secret_store.h"
#include "workspace/reply_records.h"

namespace workspace::remote_agent {

using RemoteAgentStatus = workspace::RemoteAgentStatus;

inline constexpr std::uint8_t kPairingVersion = 2;
inline constexpr std::string_view kDispatchLockPoisoned = "remote agent dispatch lock poisoned";
inline constexpr std::string_view kStopLockPoisoned = "remote agent stop lock poisoned";
inline constexpr std::string_view kStatusLockPoisoned = "remote agent status lock poisoned";

// The keyring item "remote-agent-token": a JSON object with exactly the
// members version (0..255), relayBase, clientToken and deviceToken, all
// required, none given twice. Other members are ignored.
struct StoredPairing {
  std::uint8_t version = 0;
  std::string relay_base;
  std::string client_token;
  std::string device_token;
};

// The pairing in `text` (white space around the object allowed), or nothing
// for malformed JSON, a missing, repeated or ill-typed member. The version is
// not judged here.
std::optional<StoredPairing> parse_stored_pairing(std::string_view text);

// The status a stored pairing gives at start-up: paired with "<relayBase>/mcp"
// for a pairing of version 2, otherwise not paired and no address.
RemoteAgentStatus initial_status(const std::optional<StoredPairing>& pairing);

class RemoteAgentState {
 public:
  using StopSignal = std::shared_ptr<std::atomic<bool>>;

  // Reads the pairing from the application's keyring; never fails (an
  // absent, unreadable or unacceptable pairing means "not paired").
  RemoteAgentState();
  explicit RemoteAgentState(platform::SecretStore& keyring);

  // A copy of the status, or kStatusLockPoisoned.
  base::Result<RemoteAgentStatus> status() const;
  std::uint64_t generation() const { return generation_->load(); }

  // Stops a running relay: raises and drops the stop signal (if any), adds 1
  // to the generation, then under the dispatch lock marks the status inactive
  // and disconnected with no last error. Fails with the sentence of a
  // poisoned lock.
  base::Status stop();

  // The slot a relay start would fill; tests use it to stand in for one.
  base::PoisonMutex<std::optional<StopSignal>>& stop_slot() { return *stop_; }

 private:
  std::shared_ptr<base::PoisonMutex<RemoteAgentStatus>> status_;
  std::shared_ptr<std::atomic<std::uint64_t>> generation_;
  std::shared_ptr<base::PoisonLock> dispatch_;
  std::shared_ptr<base::PoisonMutex<std::optional<StopSignal>>> stop_;
};

}  // namespace workspace::remote_agent
