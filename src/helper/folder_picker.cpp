/*
 * Shows the desktop's folder dialog as a child process and returns the chosen path. The result has
 * three outcomes: a path, an empty optional when the user chose nothing, and an error when the
 * dialog could not run. pick_folder checks for a display and supplies the program and arguments;
 * run_folder_picker starts the child, drains its output, waits for it and reads the exit status.
 */
#include "helper/folder_picker.h"

#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include <fmt/core.h>

#include "base/sys_error.h"
#include "base/unicode.h"
#include "platform/environment.h"

namespace helper {

base::Result<std::optional<std::string>> pick_folder() {
  // Without a display zenity exits with the same status as a cancel; say why.
  auto x11 = platform::process_getenv("DISPLAY");
  auto wayland = platform::process_getenv("WAYLAND_DISPLAY");
  // One of the two displays is enough, and a variable set to nothing counts as missing.
  if ((!x11 || x11->empty()) && (!wayland || wayland->empty())) {
    return base::fail("couldn't open the folder picker: no display to show it on");
  }
  return run_folder_picker(kFolderPickerProgram,
                           {"--file-selection", "--directory", "--title", kFolderPickerPrompt});
}

base::Result<std::optional<std::string>> run_folder_picker(const std::filesystem::path& program,
                                                           const std::vector<std::string>& args,
                                                           platform::ChildProcesses& processes) {
  platform::ChildSpec spec;
  spec.program = program;
  spec.args = args;
  spec.stdin_mode = platform::ChildStream::null;
  auto child = processes.start(spec);
  if (!child) return base::fail(fmt::format("couldn't open the folder picker: {}", child.error()));
  // Both pipes are read to their end at once, so neither can fill up.
  std::string err;
  std::thread err_reader([&] { err = platform::read_all(child->stderr_pipe.get()).bytes; });
  std::string out = platform::read_all(child->stdout_pipe.get()).bytes;
  // err belongs to the reader thread until this join. The wait comes after both pipes have ended,
  // so the child cannot be stuck on a full pipe while it is waited for.
  err_reader.join();
  auto waited = processes.wait(child->pid);
  if (!waited) return base::fail(fmt::format("the folder picker failed: {}", base::system_error_text(errno)));
  const int status = *waited;
  bool exited_ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!exited_ok) {
    // Zenity exits with 1 when the dialog is cancelled, which is no failure. Any other status, or
    // death by a signal, becomes an error with the child's stderr text.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 1) return std::optional<std::string>();
    std::string text = base::to_valid_utf8(err);
    return base::fail(fmt::format("the folder picker failed: {}", base::trim(text)));
  }
  std::string answer = base::to_valid_utf8(out);
  std::string_view trimmed = base::trim(answer);
  // The answer ends in a newline, which the trim removed: "/srv/notes/" and a newline become
  // "/srv/notes".
  while (!trimmed.empty() && (trimmed.back() == '/' || trimmed.back() == '\\')) {
    trimmed.remove_suffix(1);
  }
  // A clean exit without a path is treated like a cancel.
  if (trimmed.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::string(trimmed));
}

}  // namespace helper
