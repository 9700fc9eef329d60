#pragma once
// The keeper of one started program: a small process between the
// application and the program that holds everything the program starts, so
// that ending a run ends all of it.
//
// A process group does not do that: a descendant that calls setsid() or
// setpgid() leaves the group, outlives a kill of the group, and keeps the
// program's output pipe open, so a reader waiting for the end of the output
// waits for that descendant instead of the run. The keeper is a child
// subreaper (PR_SET_CHILD_SUBREAPER): every descendant of the program that is
// orphaned, whatever group or session it moved to, becomes the keeper's
// child, never the application's or init's. Everything the keeper has to
// reap therefore belongs to its one run, and the application itself never
// becomes a subreaper, so the children that other code starts and waits for
// (GLib, WebKit, detached starts) are not touched.
//
// The keeper:
// - leads a new process group (the program joins it) and holds none of the
//   application's descriptors, not even the program's pipe ends once the
//   program has started;
// - starts the program with an empty signal mask and default handling of
//   every signal;
// - when the program exits, kills (SIGKILL) whatever of its descendants is
//   still running, reaps them, and exits with the program's own wait status
//   (the same exit code, or death by the same signal);
// - on SIGTERM, SIGINT, SIGHUP or SIGQUIT, kills the program and all its
//   descendants at once and exits as killed by SIGKILL.
// Its wait status is thus the program's, and it ends only once nothing of the
// run is left (a descendant that cannot be signalled, such as a set-user-ID
// program, is given up after a few seconds).
//
// The keeper is a fork of the application that does not exec: between fork
// and exit it makes system calls only (no allocation, no locks), the program
// itself being started from it with posix_spawn(3) on arguments prepared
// beforehand.
#include <spawn.h>

#include <array>

#include "base/result.h"

namespace platform {

// What the keeper starts. Every pointer must stay valid until start_kept
// returns.
struct KeptProgram {
  const char* path = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  // The program's standard input, output and error: a descriptor to place on
  // 0, 1 or 2, or -1 for /dev/null.
  std::array<int, 3> streams{-1, -1, -1};
  // Set by the caller for the program: working folder and the like. The
  // keeper adds nothing; it closes every descriptor above 2 itself.
  const posix_spawn_file_actions_t* actions = nullptr;
};

// Forks the keeper and waits until it has started the program (or failed
// to). Answers the keeper's process id, which the caller reaps and treats as
// the program's; errors: the system's text (the program missing or not
// executable, a working folder that cannot be entered, a fork that failed).
base::Result<int> start_kept(const KeptProgram& program);

// Asks the keeper `pid` to end its run now (SIGTERM); a pid below 2 is never
// signalled, a failure is ignored.
void end_kept(int pid);

}  // namespace platform
