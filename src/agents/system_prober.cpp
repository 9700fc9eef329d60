// The detection prober over real child processes (platform/bounded_run.h).
#include "agents/detection.h"
#include "platform/bounded_run.h"

namespace agents {

namespace {

// Carries the probe's arguments into a bounded run and its outcome back into a ProbeResult; it
// holds no state between calls.
class SystemProber final : public ProgramProber {
 public:
  ProbeResult run(const std::filesystem::path& program, const std::vector<std::string>& args, bool capture_out,
                  std::chrono::milliseconds limit) override {
    platform::BoundedRunOptions options;
    options.capture_out = capture_out;
    options.limit = limit;
    auto ran = platform::run_bounded(program, args, options);
    ProbeResult result;
    // When no run came about, the default result goes back and the error is dropped; started is
    // set only past this point.
    if (!ran) return result;
    result.started = true;
    result.exit_code = ran->exit_code;
    result.out = std::move(ran->out);
    return result;
  }
};

}  // namespace

ProgramProber& system_prober() {
  static SystemProber prober;
  return prober;
}

}  // namespace agents
