/*
 * Starts a child through posix_spawn in its own process group with a clean signal state. The
 * attribute setup stands alone and takes further flags, here the one for the group.
 */
#include "platform/spawn_own_group.h"

#include <signal.h>

#include "base/sys_error.h"

namespace platform {

void init_clean_signal_attributes(posix_spawnattr_t& attributes, short flags) {
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  // The mask and the default set count only when their flags are on. Setting flags replaces
  // earlier ones, so a caller's own are merged in here.
  posix_spawnattr_setflags(&attributes, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | flags));
}

base::Result<int> spawn_in_own_group(posix_spawn_file_actions_t& actions, char* const argv[], char* const envp[]) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Descriptors the application holds (locks, sockets, other children's
  // pipes) must not leak into the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  posix_spawnattr_t attributes;
  init_clean_signal_attributes(attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means the child's own id: child 4321 leads group 4321.
  posix_spawnattr_setpgroup(&attributes, 0);

  pid_t pid = -1;
  // posix_spawn returns the error number instead of reporting through errno.
  int error = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv, envp);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return base::fail(base::system_error_text(error));
  return static_cast<int>(pid);
}

}  // namespace platform
