#pragma once
// The gate in front of everything that leaves the machine (a remote model, an
// outside agent program, the web): a text may go only when it is not
// secret-shaped, carries no secure-note markers and repeats no passage of a
// secure note this process has seen.
#include <string_view>

#include "store/secret_fingerprints.h"

namespace store::secret {

// True when a line of `text`, trimmed of Unicode white space, is exactly
// "secure: true", begins with "local_ai_allowed:", or is "secureContext:"
// followed by "true" (white space around the value allowed).
bool carries_secure_marker(std::string_view text);

// True when `text` must not leave the machine. The first form waits while the
// process-wide store is still being warmed (SecureFingerprints::begin_warming);
// the second checks the passages against `store` in place of it, at once.
bool blocked_for_remote(std::string_view text);
bool blocked_for_remote(std::string_view text, const SecureFingerprints& store);

}  // namespace store::secret
