// The Antigravity release settings reach this file only, so another pinned
// release recompiles it alone.
#include "agents/antigravity_release.h"

namespace agents::antigravity {

ReleaseSettings build_release_settings() {
  return {
      .archive_url = VELKIN_ANTIGRAVITY_ARCHIVE_URL,
      .archive_size = VELKIN_ANTIGRAVITY_ARCHIVE_SIZE,
      .archive_sha256 = VELKIN_ANTIGRAVITY_ARCHIVE_SHA256,
      .server_size = VELKIN_ANTIGRAVITY_SERVER_SIZE,
      .harness_size = VELKIN_ANTIGRAVITY_HARNESS_SIZE,
  };
}

}  // namespace agents::antigravity
