/*
 * Starts a program with its standard streams on /dev/null. It prepares the arguments and
 * redirections, leaves group, signals and other descriptors to spawn_in_own_group, and destroys
 * the actions whether or not that worked.
 */
#include "platform/spawn_detached.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

#include "base/sys_error.h"
#include "platform/spawn_own_group.h"

namespace platform {

base::Result<int> spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return base::fail(base::system_error_text(EINVAL));
  std::vector<char*> args;
  // The pointers borrow the caller's strings, which outlive the spawn; the null pointer added
  // after them ends the array.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  auto pid = spawn_in_own_group(actions, args.data(), ::environ);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace platform
