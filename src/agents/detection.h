#pragma once
// Detection of the agent programs for the Settings screen (`cli_detect`):
// whether a provider's program is on the machine, which version it reports
// and whether the user is signed in to it.
//
// For claude, codex and cursor the found program is asked twice, one probe
// after the other: "--version" (first line of its output) and its sign-in
// status ("auth status", "login status", "status"; exit 0 means signed in).
// Antigravity runs nothing: its record mirrors the runtime status.
//
// Each probe runs with standard input on /dev/null and a time limit
// (kProbeTimeLimit), after which it is killed and counts as failed: a probe
// that waits for input or hangs must not hold the Settings screen forever.
// A missing program, a probe that cannot start, fails or times out never
// fails detection; it shows as false or null fields.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/antigravity_status.h"
#include "agents/provider_table.h"
#include "base/json_fwd.h"
#include "base/result.h"

namespace agents {

inline constexpr std::chrono::seconds kProbeTimeLimit{15};

struct DetectionRecord {
  bool installed = false;
  std::optional<std::string> version;
  bool authenticated = false;
};

// Keys "installed", "version" (null when none), "authenticated", in this order.
base::OrderedJson to_json(const DetectionRecord& record);

// What one probe gave.
struct ProbeResult {
  bool started = false;
  // The exit code; none when the probe did not start, was ended by a signal
  // or ran out of time.
  std::optional<int> exit_code;
  std::string out;  // standard output when asked for, else empty
};

// Runs a found program once with the given arguments, standard input on
// /dev/null, standard error discarded, and standard output captured when
// `capture_out`; waits for it at most `limit` and kills it then.
class ProgramProber {
 public:
  virtual ~ProgramProber() = default;
  virtual ProbeResult run(const std::filesystem::path& program, const std::vector<std::string>& args,
                          bool capture_out, std::chrono::milliseconds limit) = 0;
};

// The prober over real child processes.
ProgramProber& system_prober();

struct DetectEnv {
  ProgramSearchEnv search;
  ProgramProber* prober = nullptr;
  std::function<antigravity::RuntimeStatus()> antigravity_status;
  std::chrono::milliseconds limit = kProbeTimeLimit;
};

// The process's HOME, file system, child processes and Antigravity runtime.
DetectEnv current_detect_env();

// The detection record, or the unknown-provider sentence (nothing is run
// then). Blocks while the probes run.
base::Result<DetectionRecord> detect(std::string_view provider_name);
base::Result<DetectionRecord> detect(std::string_view provider_name, const DetectEnv& env);

// The version in a "--version" output: the first line (without "\n" or
// "\r\n"), invalid UTF-8 replaced, trimmed; nothing when that is empty.
std::optional<std::string> version_from_output(std::string_view out);

// The arguments of a provider's sign-in probe; empty for antigravity and
// unknown names.
std::vector<std::string> login_probe_args(std::string_view provider_name);

}  // namespace agents
