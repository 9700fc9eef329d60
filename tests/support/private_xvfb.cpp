/*
 * Starts one Xvfb child for the whole process from a function-local static: the constructor spawns
 * it, reads the display number it reports through a pipe and exports DISPLAY, and the destructor
 * ends it at process exit. An empty display string stands for every failure on the way.
 */
#include "support/private_xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

extern char** environ;

namespace testing_support {

std::string private_xvfb_display() {
  struct Server {
    pid_t pid = -1;
    std::string display;
    Server() {
      if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) return;
      int fds[2];
      if (::pipe(fds) != 0) return;
      // -terminate: the server ends when this process (its last client) does.
      std::vector<std::string> argv = {"Xvfb",        "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                       "1280x800x24", "-nolisten",  "tcp",                  "-terminate"};
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
      // The child needs only the write end, whose number it was given in argv and which stays open
      // across the exec.
      posix_spawn_file_actions_addclose(&actions, fds[0]);
      if (posix_spawnp(&pid, "Xvfb", &actions, nullptr, args.data(), environ) != 0) pid = -1;
      posix_spawn_file_actions_destroy(&actions);
      ::close(fds[1]);
      std::string number;
      char c = 0;
      while (pid > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
      ::close(fds[0]);
      // The read ends at a newline ("99\n" gives ":99") or at end of file when the server dies.
      // pid stays set in that case, so the destructor still reaps the child.
      if (number.empty()) return;
      display = ":" + number;
      ::setenv("DISPLAY", display.c_str(), 1);
    }
    ~Server() {
      if (pid <= 0) return;
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  };
  static Server server;
  return server.display;
}

}  // namespace testing_support
