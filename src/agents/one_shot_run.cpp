/*
 * Runs one prompt through an agent program and returns its final text or an error sentence.
 * complete_connected bounds the timeout and stages the images, then hands over to run_connected,
 * which finds the program, checks model, effort and tier, and builds the command. Codex and Claude
 * are started as child processes whose printed output is parsed here, while the other providers go
 * to the Agent Client Protocol runner, whose answer is returned as it is. The staged images must
 * outlive the run, since only a pointer to them is passed down.
 */
#include "agents/one_shot_run.h"

#include <algorithm>

#include <fmt/format.h>

#include "agents/agent_output.h"
#include "agents/allowance.h"
#include "agents/discovered_model.h"
#include "agents/provider_table.h"
#include "agents/run_registered.h"
#include "base/unicode.h"
#include "store/secret_remote.h"

namespace agents {

namespace {

bool in_allowlist(const ProviderSpec& spec, std::string_view model) {
  return std::ranges::find(spec.allowlist, model) != spec.allowlist.end();
}

std::string not_installed_sentence(std::string_view provider) {
  return fmt::format("{} isn't installed (checked its usual homes)", provider);
}

}  // namespace

int acp_lane_kind(std::string_view provider) {
  if (provider == "cursor") return 0;
  if (provider == "antigravity") return 1;
  return 2;
}

// A null `images` returns `args` unchanged; two staged files a.png and b.png add -i a.png -i
// b.png.
std::vector<std::string> codex_image_args(const StagedImages* images, std::vector<std::string> args) {
  if (images) {
    for (const std::filesystem::path& file : images->files()) {
      args.emplace_back("-i");
      args.push_back(file.string());
    }
  }
  return args;
}

std::vector<std::string> codex_args(std::string_view model, const std::optional<std::string>& effort,
                                    const std::optional<std::string>& tier, const std::string& scratch,
                                    const StagedImages* images) {
  std::vector<std::string> args = {"exec",  "--json", "--sandbox", "read-only", "--skip-git-repo-check",
                                   "--ephemeral", "--color", "never", "--cd", scratch,
                                   "-c",    "features.shell_tool=false", "--model", std::string(model)};
  // The setting and its quoted value travel as one argument: effort high gives
  // model_reasoning_effort="high". Nothing is escaped here, so the effort must already have passed
  // effort_allowed, as it has in run_connected.
  if (effort) {
    args.emplace_back("-c");
    args.push_back(fmt::format("model_reasoning_effort=\"{}\"", *effort));
  }
  // An absent tier compares unequal to "fast". The other tier run_connected accepts, "standard",
  // adds no argument, so Codex gets the same command as with no tier.
  if (tier == "fast") {
    args.emplace_back("-c");
    args.emplace_back("service_tier=\"fast\"");
  }
  args = codex_image_args(images, std::move(args));
  args.emplace_back("-");
  return args;
}

std::vector<std::string> claude_args(std::string_view model, const std::optional<std::string>& effort,
                                     const StagedImages* images) {
  std::vector<std::string> args = {"-p", "--safe-mode", "--tools", images ? "Read" : ""};
  // "default" is a name of the allowlist, not one to pass on: without --model the program chooses
  // for itself.
  if (model != "default") {
    args.emplace_back("--model");
    args.emplace_back(model);
  }
  args.insert(args.end(), {"--output-format", "json", "--no-session-persistence"});
  if (effort) {
    args.emplace_back("--effort");
    args.push_back(*effort);
  }
  if (images) {
    args.emplace_back("--add-dir");
    args.push_back(base::to_valid_utf8(images->dir().string()));
  }
  return args;
}

// Numbers start at 1 to match the [Image #N] references in the message, so the order of files()
// must be the order in which the images were attached. Two files give "[Image #1] = first path", a
// line break and "[Image #2] = second path".
std::string claude_image_prompt(const std::string& prompt, const StagedImages& images) {
  std::string list;
  for (std::size_t i = 0; i < images.files().size(); ++i) {
    if (i > 0) list += "\n";
    list += fmt::format("[Image #{}] = {}", i + 1, images.files()[i].string());
  }
  std::string preamble = fmt::format(
      "The user attached {} image(s). Read these files to see them — they are what the [Image #N] references in "
      "the message mean:\n{}\n",
      images.files().size(), list);
  // The preamble already ends in a line break, so the one added here leaves an empty line before
  // the user's text.
  return fmt::format("{}\n{}", preamble, prompt);
}

base::Result<std::string> run_connected(const RunningChildrenHandle& running, const std::string& request_id,
                                        std::string_view provider, const std::string& model,
                                        const std::string& prompt, std::chrono::nanoseconds timeout,
                                        const std::optional<std::string>& effort,
                                        const std::optional<std::string>& tier, const StagedImages* images,
                                        const OneShotServices& services) {
  // These two checks also stand in complete_connected, but callers may come here directly, and
  // from there the text can have gained the image preamble since it was checked.
  if (auto checked = check_provider(provider); !checked) return base::fail(checked.error());
  if (store::secret::blocked_for_remote(prompt)) return base::fail(std::string(kSecretShapedPrompt));
  auto spec = provider_spec(provider);
  if (!spec) return base::fail(spec.error());
  // An unset find_program falls back to the provider table's own search on this machine.
  std::optional<std::filesystem::path> program =
      services.find_program ? services.find_program(**spec) : find_program(**spec);
  if (!program) return base::fail(not_installed_sentence(provider));

  // The allowance may discover the provider's models (filling the cache);
  // the cached record then decides effort and tier.
  std::optional<agents::catalog::DiscoveredModel> record;
  if (services.catalogue) {
    (void)model_is_allowed(*services.catalogue, provider, model);
    record = services.catalogue->cached_model(provider, model);
    // A cached record counts only if it carries exactly the requested id and the model is one that
    // needs discovery. Otherwise it is dropped, so that it can neither admit the model below nor
    // influence the effort and tier checks.
    if (record && (record->id != model || !needs_discovery(provider, model))) record.reset();
  }
  // Either source is enough: an allowlisted model passes with no record, and another model passes
  // only with the record kept above.
  if (!in_allowlist(**spec, model) && !record) {
    return base::fail(fmt::format("model \"{}\" isn't in the {} allowlist", model, provider));
  }

  platform::ChildSpec command;
  command.program = *program;
  if (provider == "codex") {
    if (effort && !effort_allowed(provider, model, *effort, record)) {
      return base::fail(fmt::format("reasoning effort \"{}\" isn't allowed for codex model \"{}\"", *effort, model));
    }
    // Both conditions must hold, so even "standard" is refused for a model without the fast tier;
    // leaving the tier out is accepted for every model.
    if (tier && !(codex_fast_tier_allowed(provider, model, record) && (*tier == "fast" || *tier == "standard"))) {
      return base::fail(fmt::format("service tier \"{}\" isn't allowed for codex model \"{}\"", *tier, model));
    }
    // The scratch folder is requested only once effort and tier have passed, so a refused run
    // never gets that far.
    auto scratch = codex_scratch_dir(services.scratch_base);
    if (!scratch) return base::fail(scratch.error());
    command.args = codex_args(model, effort, tier, *scratch, images);
  } else if (provider == "claude") {
    if (tier) return base::fail(fmt::format("service tier \"{}\" isn't supported by claude", *tier));
    if (effort && !effort_allowed(provider, model, *effort, record)) {
      return base::fail(fmt::format("reasoning effort \"{}\" isn't allowed for claude model \"{}\"", *effort, model));
    }
    command.args = claude_args(model, effort, images);
    // With the Read tool, relative paths resolve in the staging folder, not in
    // whatever folder the application was started from.
    if (images) command.working_dir = images->dir();
  } else {
    // check_provider has let only names of the provider table through, so what remains here is
    // Cursor or Antigravity. A provider added to that table without its own branch would be run as
    // Cursor.
    const bool antigravity = acp_lane_kind(provider) == 1;
    const std::string lane_name = antigravity ? "antigravity" : "cursor auto";
    if (effort) return base::fail(fmt::format("reasoning effort \"{}\" isn't supported by {}", *effort, lane_name));
    if (tier) return base::fail(fmt::format("service tier \"{}\" isn't supported by {}", *tier, lane_name));
    acp::AcpLane lane;
    lane.antigravity = antigravity;
    lane.program = *program;
    lane.model = model;
    if (!antigravity) {
      if (images) return base::fail(std::string(kCursorNoImages));
      // "cursor-auto" stands for no explicit choice and gives --mode ask acp, whereas grok-4.6
      // gives --model grok-4.6 --mode ask acp.
      if (model != "cursor-auto") lane.args = {"--model", model};
      lane.args.insert(lane.args.end(), {"--mode", "ask", "acp"});
    } else {
      if (!services.antigravity_environment) return base::fail("the Antigravity server can't be started here");
      auto environment = services.antigravity_environment(*program);
      if (!environment) return base::fail(environment.error());
      lane.env_set = std::move(environment->set);
      lane.env_remove = std::move(environment->remove);
      if (images) lane.images = images->files();
    }
    // Calling an empty std::function would throw, so a missing runner is turned into an error
    // sentence first.
    if (!services.run_acp) return base::fail("the Agent Client Protocol client isn't available");
    return services.run_acp(running, request_id, std::move(lane), prompt, timeout);
  }

  // Only Codex and Claude reach this point; the branch above has returned for the others.
  auto output = run_registered(running, request_id, std::move(command), prompt, timeout);
  if (!output) return base::fail(output.error());
  auto parsed = provider == "codex" ? parse_codex_output(output->stdout_text) : parse_claude_output(output->stdout_text);
  // A readable answer wins even when the program reported failure. If parsing failed, the parser's
  // error is returned alone after a successful exit, and with the end of the standard error text
  // after a failed one.
  if (parsed) return parsed;
  if (output->success) return parsed;
  return base::fail(with_stderr_tail(parsed.error(), output->stderr_text));
}

base::Result<std::string> complete_connected(const RunningChildrenHandle& running, const std::string& request_id,
                                             std::string_view provider, const std::string& model,
                                             const std::string& prompt, std::optional<std::uint64_t> timeout_ms,
                                             const std::optional<std::string>& effort,
                                             const std::optional<std::string>& tier,
                                             const std::vector<std::string>& images,
                                             const OneShotServices& services) {
  // Both checks come before staging, so an unknown provider or a refused prompt writes no image
  // files.
  if (auto checked = check_provider(provider); !checked) return base::fail(checked.error());
  if (store::secret::blocked_for_remote(prompt)) return base::fail(std::string(kSecretShapedPrompt));
  const std::uint64_t limit_ms = static_cast<std::uint64_t>(kLongestRunTimeout.count());
  // The cap is applied while the value is still unsigned, so a huge request can't turn negative in
  // the signed milliseconds type. A request of 900000 becomes 600000, 5000 stays as it is, and an
  // absent one becomes 180000.
  std::chrono::milliseconds timeout =
      timeout_ms ? std::chrono::milliseconds(std::min(*timeout_ms, limit_ms)) : kDefaultRunTimeout;

  std::optional<StagedImages> staged;
  if (!images.empty()) {
    auto made = stage_images(images, services.scratch_base);
    if (!made) return base::fail(made.error());
    staged.emplace(std::move(*made));
  }
  std::string text = prompt;
  // Only Claude learns of its images through the prompt; Codex gets them as arguments and
  // Antigravity through its lane.
  if (provider == "claude" && staged) text = claude_image_prompt(prompt, *staged);
  return run_connected(running, request_id, provider, model, text, timeout, effort, tier,
                       staged ? &*staged : nullptr, services);
  // `staged` is released here, removing its folder, whatever the outcome.
}

}  // namespace agents
