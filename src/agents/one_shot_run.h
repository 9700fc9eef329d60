#pragma once
// One prompt to one of the user's agent programs, answered with the
// program's final text: the body of `cli_complete` and the organizer's runs.
//
// Every run refuses a secret-shaped prompt before anything starts, checks the
// model, reasoning effort and service tier against the allowances, and runs
// under the caller's request id so that it can be cancelled or killed at its
// deadline. Claude Code and Codex run as plain children (running_children.h,
// run_registered.h) with the prompt on standard input; Cursor's agent and the
// Antigravity server go through the Agent Client Protocol client.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/acp_lane.h"
#include "agents/running_children.h"
#include "agents/staged_images.h"
#include "base/result.h"

namespace agents::catalog {
class ModelCatalogue;
}

namespace agents {

struct ProviderSpec;

inline constexpr std::string_view kSecretShapedPrompt =
    "This conversation carries secret-shaped content and can't be sent to a connected model — switch to a local "
    "model to continue.";
inline constexpr std::string_view kCursorNoImages = "Cursor code chat does not accept image attachments in Velkin";

inline constexpr std::chrono::milliseconds kDefaultRunTimeout{180000};
inline constexpr std::chrono::milliseconds kLongestRunTimeout{600000};
inline constexpr std::chrono::seconds kOrganizerRunTimeout{120};

// One prompt run through the Agent Client Protocol client.
using AcpRunner = std::function<base::Result<std::string>(const RunningChildrenHandle& running,
                                                          const std::string& request_id, acp::AcpLane lane,
                                                          const std::string& prompt,
                                                          std::chrono::nanoseconds timeout)>;

// The environment an Antigravity server is started with, for the server
// program at the path given: the variables to set, in order, and the
// inherited names to remove; or the failure sentence.
struct LaneEnvironment {
  std::vector<std::pair<std::string, std::string>> set;
  std::vector<std::string> remove;
};
using AntigravityEnvironment = std::function<base::Result<LaneEnvironment>(const std::filesystem::path& server)>;

// What a run reaches outside itself; default_one_shot_services() gives the
// real ones, tests substitute their own.
struct OneShotServices {
  // The provider's model lists (allowance of models outside the allowlist).
  agents::catalog::ModelCatalogue* catalogue = nullptr;
  // The program search of the provider table.
  std::function<std::optional<std::filesystem::path>(const ProviderSpec& spec)> find_program;
  AcpRunner run_acp;
  AntigravityEnvironment antigravity_environment;
  // Where scratch folders go; empty: the user's own temporary folder.
  std::filesystem::path scratch_base;
};

OneShotServices default_one_shot_services();

// `agents::acp_lane_kind`: 0 for "cursor", 1 for "antigravity", 2 otherwise.
int acp_lane_kind(std::string_view provider);

// The Codex arguments after the model checks, "-" (the prompt on standard
// input) last. `scratch` is the folder Codex is told to work in.
std::vector<std::string> codex_args(std::string_view model, const std::optional<std::string>& effort,
                                    const std::optional<std::string>& tier, const std::string& scratch,
                                    const StagedImages* images);

// "-i" and the path of each staged image, in order, appended to `args`.
std::vector<std::string> codex_image_args(const StagedImages* images, std::vector<std::string> args);

// The Claude Code arguments (print mode, JSON output, no tools unless images
// are staged, then "Read" and the staging folder added).
std::vector<std::string> claude_args(std::string_view model, const std::optional<std::string>& effort,
                                     const StagedImages* images);

// The prompt with the preamble that tells Claude Code where the attached
// images are ("[Image #n] = path" lines); unchanged without images.
std::string claude_image_prompt(const std::string& prompt, const StagedImages& images);

// One run: provider check, secret check, program search, model, effort and
// tier rules, then the child (or the ACP client) under `request_id` with
// `timeout`. Answers the program's final text or the sentence of the first
// failing step. Blocks until the run ends.
base::Result<std::string> run_connected(const RunningChildrenHandle& running, const std::string& request_id,
                                        std::string_view provider, const std::string& model,
                                        const std::string& prompt, std::chrono::nanoseconds timeout,
                                        const std::optional<std::string>& effort,
                                        const std::optional<std::string>& tier, const StagedImages* images,
                                        const OneShotServices& services);

// The body of `cli_complete`: provider and secret checks, the timeout
// (`timeout_ms` capped at ten minutes, three when absent), the images staged
// (and, for Claude Code, announced in the prompt), the run, and the staging
// folder removed whatever the outcome.
base::Result<std::string> complete_connected(const RunningChildrenHandle& running, const std::string& request_id,
                                             std::string_view provider, const std::string& model,
                                             const std::string& prompt, std::optional<std::uint64_t> timeout_ms,
                                             const std::optional<std::string>& effort,
                                             const std::optional<std::string>& tier,
                                             const std::vector<std::string>& images,
                                             const OneShotServices& services);

}  // namespace agents
