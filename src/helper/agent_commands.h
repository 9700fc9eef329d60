#pragma once
// The helper's agent, chat-model and usage commands, with the names and
// argument keys of the desktop application's commands: `cli_complete`,
// `cli_cancel`, `cli_detect`, `cli_models`, `chat_models`, `model_usage`.
// They run the library code the application runs, on the connection's own
// thread; a failure of that code is 400 with its sentence.
//
// One `cli_complete` per request id at a time: a second run under an id in
// flight is refused with 409 while the first lasts, and the id is free again
// before the first one's reply is written. `cli_cancel` kills the child
// registered under the id and leaves the ending to the run, which still
// answers its own request.
#include "helper/rpc_commands.h"

namespace helper {

inline constexpr std::string_view kNoImages = "Images are not sent through Velkin Helper in this release.";

void add_agent_commands(RpcCommands& commands);

}  // namespace helper
