#pragma once
// Managing the models of the local store: downloading one from a Hugging
// Face repository with the store's own `hf` tool (following its progress and
// cancelling it), removing one, and reading and changing the model the
// shared MLX server loads (the default).
//
// Downloads are registered in LocalModelState from the start of their
// process until their worker collects it or a cancel takes it out. The
// table's lock is held only to enter, take out or signal an entry, never
// while waiting for a process. Each entry carries the serial of the install
// that made it, so an install only ever collects its own entry even when a
// second install reuses the request id. The download runs in a process group
// of its own, and a cancel kills the whole group: helpers the tool starts
// cannot keep its pipes open and leave the install hanging.
//
// Removing a model deletes exactly the folder models/<id> of that model,
// never a folder a link leads to and never anything the registry's path
// names elsewhere.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "base/result.h"
#include "platform/child_process.h"

namespace models {

inline constexpr std::string_view kNoHfTool = "the tavrin-ai MLX venv isn't set up (no hf CLI) — can't download.";
inline constexpr std::string_view kDownloadIncomplete =
    "the download finished but the model files look incomplete — try again.";
inline constexpr std::string_view kDownloadFailed = "the download failed or was cancelled";
inline constexpr std::string_view kNoPathOnDisk = "that model has no path on disk.";
inline constexpr std::string_view kIsDefault = "that's the default local model — make another one the default first.";
inline constexpr std::string_view kNotMlx = "only MLX models run on the shared local server — this one has its own.";
inline constexpr std::string_view kNoMlxUnit = "the MLX server isn't installed on this Mac (no systemd user unit).";

// "{} is already installed."
std::string already_installed_message(std::string_view name);

class LocalModelState {
 public:
  explicit LocalModelState(platform::ChildProcesses& processes = platform::real_child_processes())
      : processes_(processes) {}
  platform::ChildProcesses& processes() { return processes_; }

  // Enters a started download; answers the entry's serial. An entry already
  // under the id is replaced (its process is left running).
  std::uint64_t enter(const std::string& request_id, int pid);
  // Takes out the entry only when it is still the one with `serial`.
  bool take_own(const std::string& request_id, std::uint64_t serial);
  // local_model_install_cancel: takes out the entry and kills its process
  // group. Nothing happens when no download runs under the id.
  void cancel(std::string_view request_id);
  bool running(std::string_view request_id);

 private:
  struct Entry {
    int pid = -1;
    std::uint64_t serial = 0;
  };
  platform::ChildProcesses& processes_;
  std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> table_;
  std::uint64_t next_serial_ = 1;
};

struct InstallRequest {
  std::string request_id;
  std::string repo;
  std::string name;
  std::optional<std::uint64_t> approx_mb;
  bool vision = false;
};

// local_model_install: blocks the calling worker until the download ends.
base::Status install_model(LocalModelState& state, const InstallRequest& request);

struct InstallProgress {
  std::uint64_t bytes = 0;
  bool done = false;
};
base::OrderedJson to_json(const InstallProgress& progress);  // {"bytes", "done"}

// local_model_install_progress: the size of models/<name> so far and
// whether it looks complete.
base::Result<InstallProgress> install_progress(std::string_view name);

// local_model_uninstall.
base::Status uninstall_model(std::string_view id);

// local_model_default: the default model's folder, or none.
std::optional<std::string> default_model();

// local_model_set_default: points the MLX unit at the model's folder and
// reloads the server.
base::Status set_default_model(std::string_view id);

// The last four lines of a tool's error output joined with " · " (line
// feeds end lines, a carriage return before one is dropped, empty lines
// count, a final line end opens no line).
std::string error_tail(std::string_view err);

}  // namespace models
