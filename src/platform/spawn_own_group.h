#pragma once
// The part of starting a detached child (spawn_detached.h) that concerns the
// child itself: it keeps no descriptor of the application's beyond its three
// standard streams, starts with an empty signal mask and default signal
// handling, and leads a process group of its own, so that one signal can
// reach it and everything it starts.
#include <spawn.h>

#include "base/result.h"

namespace platform {

// Initialises `attributes` for a child that starts with an empty signal mask
// and default handling of every signal, plus `flags` (POSIX_SPAWN_*); the
// caller sets what those flags ask for and destroys the attributes.
void init_clean_signal_attributes(posix_spawnattr_t& attributes, short flags = 0);

// Starts the program at `argv[0]` (a path; PATH is not searched) with
// `argv` and the environment `envp` (both ending in a null pointer) after the
// caller's `actions` have set up descriptors 0-2, closing every other
// descriptor (locks, sockets, other children's pipes) in the child. The
// caller still owns and destroys `actions`. Answers the child's process id
// (also its process group id); errors: the system's text, also when the
// program cannot be executed.
base::Result<int> spawn_in_own_group(posix_spawn_file_actions_t& actions, char* const argv[], char* const envp[]);

}  // namespace platform
