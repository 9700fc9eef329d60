#pragma once
// The compute queue's status listener: every change of the queue of
// on-device model requests is forwarded to the windows that show it.
#include <string_view>

#include "base/json_fwd.h"
#include "shell/desktop.h"

namespace shell {

inline constexpr std::string_view kLocalQueueEvent = "velkin:local-queue";

// Emits velkin:local-queue with a copy of `status` (the queue's status
// object as the queue hands it over, its `waiting` and `running` lists) to
// "main" and then to "chat", each on its own and only when that window
// exists, hidden or not. Runs on whichever thread changed the queue, while
// the queue holds its listener slot: it takes no lock and never calls back
// into the queue.
void emit_local_queue(Desktop& desktop, const base::OrderedJson& status);

}  // namespace shell
