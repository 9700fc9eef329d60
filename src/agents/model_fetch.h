#pragma once
// Asking one agent program which models it offers right now, without the
// cache: Codex's model cache file (no program started), `claude` in
// stream-JSON mode with one "initialize" control request, `agent models` for
// Cursor, and a new session of the Antigravity ACP server. Every started
// program runs in a fresh scratch folder, its standard error discarded, its
// output read through a 1 MiB budget, and it is killed and reaped when the
// fetch ends or at the latest after the deadline (20 seconds), so a program
// that never answers cannot hold the caller.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/discovered_model.h"
#include "agents/provider_table.h"
#include "base/result.h"
#include "platform/child_process.h"
#include "platform/scratch_folder.h"

namespace agents::catalog {

inline constexpr std::chrono::seconds kFetchDeadline{20};
inline constexpr std::size_t kOutputBudget = 1024 * 1024;
inline constexpr std::uintmax_t kMaxCodexCache = 8 * 1024 * 1024;
inline constexpr std::string_view kCodexNotWritten =
    "Codex hasn't written its model list yet \xe2\x80\x94 open Codex once, then refresh";

// What a fetch reaches outside itself; current_fetch_env() gives the real
// ones.
struct FetchEnv {
  agents::ProgramSearchEnv search;
  platform::ChildProcesses* children = nullptr;
  // An environment variable of the process; none when unset.
  std::function<std::optional<std::string>(std::string_view)> getenv;
  // Where scratch folders are made.
  std::function<base::Result<std::filesystem::path>()> temp_parent;
  std::function<bool()> antigravity_signed_in;
  // The variables set and removed for the Antigravity server at that path.
  std::function<base::Result<std::pair<std::vector<std::pair<std::string, std::string>>, std::vector<std::string>>>(
      const std::filesystem::path& server)>
      antigravity_environment;
  std::chrono::milliseconds deadline = kFetchDeadline;
};

FetchEnv current_fetch_env();

// The provider's accepted list, or the fetch's failure sentence. The name must
// already be known (model discovery checks it).
base::Result<std::vector<DiscoveredModel>> discover_uncached(std::string_view provider);
base::Result<std::vector<DiscoveredModel>> discover_uncached(std::string_view provider, const FetchEnv& env);

// A new "velkin-models-XXXXXX" folder, removed with its holder. Error:
// "couldn't create a scratch directory: {}".
base::Result<platform::ScratchFolder> scratch_dir(const FetchEnv& env);

namespace fetch {

// The guard of one started program: a detached watchdog kills it at the
// deadline; ending the guard kills it (unless reaped), closes its input and
// reaps it. The child's record is shared under a lock with the watchdog,
// which therefore never signals a process id that was reaped and reused.
class Deadline {
 public:
  // Takes over the child (its pid and its input's write end).
  static Deadline start(platform::ChildProcesses& children, int pid, platform::files::UniqueFd input,
                        std::chrono::milliseconds limit);
  Deadline(Deadline&&) noexcept = default;
  Deadline& operator=(Deadline&&) = delete;
  ~Deadline();

  // The child's input while the guard holds it; -1 when it has none.
  int input() const;

  struct Shared;

 private:
  explicit Deadline(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

}  // namespace fetch

}  // namespace agents::catalog
