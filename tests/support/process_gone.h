#pragma once
// Whether a process a test left behind (by its id) still exists: an escaped
// descendant of a child must be gone, not merely a zombie, once the run that
// started it has ended.
#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

namespace testing_support {

// True when no process has the id `pid` (a zombie still counts as there).
inline bool process_gone(int pid) { return pid > 1 && ::kill(pid, 0) != 0 && errno == ESRCH; }

// The process id written in `file`, 0 when there is none.
inline int pid_in_file(const std::filesystem::path& file) {
  std::ifstream in(file);
  int pid = 0;
  in >> pid;
  return pid;
}

}  // namespace testing_support
