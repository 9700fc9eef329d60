/*
 * Finds the bundled runtime, its scripts and the bun program, builds the scripts' environment and
 * starts them under limits. A caller takes the script folder from source_root, the program from
 * find_bun and the variables from orlet_runtime_env, puts them in a ScriptRun and hands that to a
 * ScriptRunner. The real runner resolves a bare program name and leaves the start to run_bounded.
 * The path functions take the previous step's Result, so a failure travels on and no script path
 * is built from it.
 */
#include "brief/brief_runtime.h"

#include <fmt/format.h>

#include "base/unicode.h"
#include "platform/app_dirs.h"
#include "platform/atomic_write.h"
#include "platform/current_process.h"
#include "platform/environment.h"
#include "platform/path_ops.h"
#include "platform/readers.h"

namespace brief::routines {

namespace {

// Unset and not UTF-8 both come back as the empty string, so a caller cannot tell them apart.
std::string env_text(const char* name) {
  std::optional<std::string> value = platform::process_getenv(name);
  if (!value || !base::is_valid_utf8(*value)) return std::string();
  return std::move(*value);
}

std::optional<std::filesystem::path> search_path(std::string_view name, std::string_view path_list) {
  std::size_t start = 0;
  // The bound includes size() because a trailing colon puts start exactly there: for "/a:" the
  // second round starts at 3, sees an empty entry, finds no further colon and stops.
  while (start <= path_list.size()) {
    std::size_t colon = path_list.find(':', start);
    std::string_view dir = path_list.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    // Empty and relative entries would depend on the current folder, so they are passed over: of
    // ":bin:/usr/bin" only "/usr/bin" is searched.
    if (!dir.empty() && dir.front() == '/') {
      std::filesystem::path candidate = std::filesystem::path(dir) / name;
      if (platform::files::may_execute(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return std::nullopt;
}

}  // namespace

base::Result<std::filesystem::path> resource_folder() {
  auto exe = platform::current_executable();
  if (!exe) return base::fail(std::move(exe.error()));
  // The first parent drops the program's name and the second its folder: "/usr/bin/velkin" gives
  // "/usr/share/velkin". Whether that folder exists is not checked here.
  return exe->parent_path().parent_path() / "share" / "velkin";
}

base::Result<std::filesystem::path> source_root(const base::Result<std::filesystem::path>& resources) {
  if (!resources) return base::fail(fmt::format("resolve Velkin resources: {}", resources.error()));
  std::filesystem::path runtime = *resources / "orlet-runtime";
  std::error_code ec;
  // The scheduler script stands for the whole runtime: a folder without it counts as missing, and
  // an error during the test does too.
  if (!platform::files::is_regular_file(runtime / "scripts" / "velkin-scheduler.ts", ec)) {
    return base::fail(std::string(kRuntimeMissing));
  }
  return runtime;
}

base::Result<std::filesystem::path> source_root() { return source_root(resource_folder()); }

base::Result<std::filesystem::path> render_document_script(const base::Result<std::filesystem::path>& runtime) {
  if (!runtime) return base::fail(runtime.error());
  std::filesystem::path script = *runtime / "scripts" / "render-document.ts";
  std::error_code ec;
  if (!platform::files::is_regular_file(script, ec)) {
    return base::fail(std::string("Velkin's bundled Orlet runtime has no document renderer"));
  }
  return script;
}

void mirror_shared_default_into(const std::filesystem::path& data_folder, std::string_view name,
                                const std::filesystem::path& source) {
  std::error_code ec;
  const std::filesystem::path folder = data_folder / "orlet-shared-defaults";
  platform::files::create_directories(folder, ec);
  if (ec) return;
  auto bytes = platform::files::read_file_bytes_no_follow(source);
  if (!bytes) return;
  (void)platform::files::write_atomic(folder / name, *bytes, platform::files::kOrletPrefix);
}

void mirror_shared_default(std::string_view name, const std::filesystem::path& source) {
  auto data = platform::app_config_dir();
  if (!data) return;
  mirror_shared_default_into(*data, name, source);
}

namespace env {

Pairs orlet_runtime_env(const std::filesystem::path& root) {
  const std::string home = env_text("HOME");
  const std::string path = env_text("PATH");
  Pairs pairs;
  pairs.emplace_back("VELKIN_ORLET_HOME", (root / ".velkin" / "orlet").string());
  pairs.emplace_back("VELKIN_ORLET_CONFIG", (root / ".velkin" / "routines" / "config.json").string());
  pairs.emplace_back("ORLET_KNOWLEDGE", root.string());
  pairs.emplace_back("ORLET_STORAGE", (root / "storage").string());
  // Earlier folders win a lookup, so the fixed ones come before those under the home folder, and
  // the inherited PATH comes last. {0} is the home folder, used three times: "/home/a" gives
  // "/home/a/.bun/bin" first.
  pairs.emplace_back("PATH", fmt::format("/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:{0}/.bun/bin:{0}/.claude/local:"
                                         "{0}/.local/bin:{1}",
                                         home, path));
  return pairs;
}

}  // namespace env

std::filesystem::path find_bun() {
  std::vector<std::filesystem::path> candidates;
  std::optional<std::string> home = platform::home_as_set();
  // The home folder's copy is tried before the shared ones, and is left out when the home folder
  // is unset or not UTF-8.
  if (home && base::is_valid_utf8(*home)) candidates.push_back(std::filesystem::path(*home) / ".bun/bin/bun");
  candidates.emplace_back("/opt/homebrew/bin/bun");
  candidates.emplace_back("/usr/local/bin/bun");
  candidates.emplace_back("/usr/bin/bun");
  for (const auto& candidate : candidates) {
    std::error_code ec;
    if (platform::files::exists(candidate, ec)) return candidate;
  }
  // A bare name has no parent path, which is what makes the real runner search PATH for it.
  return "bun";
}

ScriptRunner real_script_runner() {
  return [](const ScriptRun& run) -> base::Result<platform::BoundedRunResult> {
    std::filesystem::path program = run.bun;
    if (!program.has_parent_path()) {
      std::string path_list = env_text("PATH");
      for (const auto& [name, value] : run.env) {
        // The run's own PATH replaces the process's for this lookup, so bun is searched for in the
        // folders the script itself is given. If PATH appears more than once, the last one counts.
        if (name == "PATH") path_list = value;
      }
      auto found = search_path(program.string(), path_list);
      if (!found) return base::fail(fmt::format("{} was not found", program.string()));
      program = *found;
    }
    platform::BoundedRunOptions options;
    options.capture_out = run.capture_out;
    options.capture_err = run.capture_err;
    options.max_out_bytes = run.max_out_bytes;
    options.limit = run.limit;
    options.env_set = run.env;
    options.working_dir = run.working_dir;
    // The script's path must come first, because bun takes what follows it as the script's own
    // arguments.
    std::vector<std::string> args{run.script.string()};
    args.insert(args.end(), run.args.begin(), run.args.end());
    return platform::run_bounded(program, args, options);
  };
}

}  // namespace brief::routines
