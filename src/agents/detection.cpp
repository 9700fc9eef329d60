/*
 * Finds out whether a provider's program is present, which version it is and whether its user is
 * signed in. detect resolves the name, looks for the program and runs it twice if found, once for
 * its version and once for its login state; antigravity is answered from its status record
 * instead. The search settings, the prober and the status source come in through DetectEnv, which
 * the one-argument detect fills with the system's own.
 */
#include "agents/detection.h"

#include "base/json.h"
#include "base/unicode.h"

namespace agents {

base::OrderedJson to_json(const DetectionRecord& record) {
  base::OrderedJson out = base::OrderedJson::object();
  out["installed"] = record.installed;
  out["version"] = base::value_or_null(record.version);
  out["authenticated"] = record.authenticated;
  return out;
}

std::optional<std::string> version_from_output(std::string_view out) {
  std::string text = base::to_valid_utf8(out);
  std::string_view line = text;
  // Only the first line counts: "1.4.0\r\nbuilt today" gives "1.4.0", and output that opens with a
  // blank line gives nothing even if text follows.
  if (auto end = line.find('\n'); end != std::string_view::npos) line = line.substr(0, end);
  if (line.ends_with('\r')) line.remove_suffix(1);
  line = base::trim(line);
  if (line.empty()) return std::nullopt;
  return std::string(line);
}

std::vector<std::string> login_probe_args(std::string_view provider_name) {
  if (provider_name == "claude") return {"auth", "status"};
  if (provider_name == "codex") return {"login", "status"};
  if (provider_name == "cursor") return {"status"};
  // A provider that reaches detect's login probe without a row here has its program run with no
  // arguments.
  return {};
}

DetectEnv current_detect_env() {
  DetectEnv env;
  env.search = current_program_search_env();
  env.prober = &system_prober();
  env.antigravity_status = [] { return antigravity::status(); };
  return env;
}

base::Result<DetectionRecord> detect(std::string_view provider_name) {
  if (auto known = check_provider(provider_name); !known) return std::unexpected(known.error());
  return detect(provider_name, current_detect_env());
}

base::Result<DetectionRecord> detect(std::string_view provider_name, const DetectEnv& env) {
  auto spec = provider_spec(provider_name);
  if (!spec) return std::unexpected(spec.error());

  DetectionRecord record;
  if (provider_name == "antigravity") {
    antigravity::RuntimeStatus status = env.antigravity_status();
    record.installed = status.installed;
    record.version = status.version;
    record.authenticated = status.signed_in;
    return record;
  }

  auto program = find_program(**spec, env.search);
  if (!program) return record;
  record.installed = true;

  ProbeResult version = env.prober->run(*program, {"--version"}, true, env.limit);
  if (version.started && version.exit_code == 0) record.version = version_from_output(version.out);

  // Asked whatever the version probe gave: a program too old to print its
  // version may still tell whether the user is signed in.
  ProbeResult login = env.prober->run(*program, login_probe_args(provider_name), false, env.limit);
  // Judged by the exit code alone, without reading the output; a probe that did not start counts
  // as not signed in.
  record.authenticated = login.started && login.exit_code == 0;
  return record;
}

}  // namespace agents
