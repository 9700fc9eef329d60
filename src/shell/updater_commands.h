#pragma once
// The front end's updater operations, answered under their operation keys
// (the built-in operations "plugin:updater|…"), both on the blocking pool
// since they wait on the network:
//
//   "plugin:updater|check", no arguments: null when there is no update,
//     otherwise {"rid","currentVersion","version","date","body","rawJson"}:
//     `rid` names the update for the install; `date` (the manifest's
//     pub_date) and `body` (its notes) are null when absent; `rawJson` is
//     the manifest as read.
//   "plugin:updater|download_and_install", arguments `rid` (u32) and
//     `onEvent` (a channel): downloads, verifies and installs the update the
//     check named, sending updater.h's events through the channel; null
//     when installed. Errors: the updater's sentences, "no update is known
//     by rid {}".
//
// Afterwards the front end restarts the application with the command
// restart_after_flush. The last 16 updates found stay known by their rid.
#include <memory>

#include "shell/updater.h"

namespace commands {
class CommandTable;
}

namespace shell {

void register_updater_commands(commands::CommandTable& table, std::shared_ptr<Updater> updater);

}  // namespace shell
