#pragma once
// One prompt through one freshly started Agent Client Protocol agent
// (Cursor's agent or the Antigravity server), the way the one-shot runs use
// it: scratch folder, start, registration under the caller's request id with
// a watchdog, initialize and authenticate (ids 1, 2), a new session (3), the
// model (4, Antigravity only, when the session does not already use it), the
// prompt (5), and the gathered assistant text as the answer.
//
// The scratch folder, "velkin-acp-" and six random letters and digits, is
// made in the user's own temporary folder (platform/user_temp_dir.h) with
// mode 0700, so no other user can plant or read it. The agent is always
// killed and reaped at the end, the folder removed, whatever the outcome.
// Failures after the agent started carry the end of its error output
// (with_stderr_tail).
#include <chrono>
#include <string>

#include "agents/acp_lane.h"
#include "agents/running_children.h"
#include "base/result.h"

namespace agents::acp {

// The text put before an Antigravity prompt (222 bytes, two line feeds last).
extern const std::string_view kAntigravityPreface;

// Blocks for the whole run; the answer text or the failure sentence.
base::Result<std::string> run_acp_registered(const RunningChildrenHandle& running, const std::string& request_id,
                                             AcpLane lane, const std::string& prompt,
                                             std::chrono::nanoseconds timeout);

}  // namespace agents::acp
