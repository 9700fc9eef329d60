#pragma once
// The application's side of the brief runtime: the scripts that do the
// brief's research, rendering and delivery run under `bun`, outside the
// application. Live in every build (the note PDF export uses them too).
//
// Only the application's own bundled runtime (`orlet-runtime` among its
// resources) is ever started. A vault is outside input (a synced or shared
// vault could carry any `scripts/*.ts`), so no script is taken from the
// Orlet home or anywhere else in a vault. Every start has a time limit.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "platform/bounded_run.h"

namespace brief::routines {

inline constexpr std::string_view kRuntimeMissing = "Velkin's bundled Orlet runtime is missing";

// The application's resource folder: "share/velkin" beside the folder of
// the running executable (the installed layout). "{}" of the failure is the
// system's text.
base::Result<std::filesystem::path> resource_folder();

// `orlet-runtime` in the resource folder when its
// `scripts/velkin-scheduler.ts` is a regular file. Errors:
// "resolve Velkin resources: {}", kRuntimeMissing.
base::Result<std::filesystem::path> source_root(const base::Result<std::filesystem::path>& resources);
base::Result<std::filesystem::path> source_root();

// Copies a settings file into `orlet-shared-defaults` of the application's
// data folder (platform::app_config_dir) under `name`, replacing an older
// copy; every failure is ignored.
void mirror_shared_default(std::string_view name, const std::filesystem::path& source);
void mirror_shared_default_into(const std::filesystem::path& data_folder, std::string_view name,
                                const std::filesystem::path& source);

namespace env {

using Pairs = std::vector<std::pair<std::string, std::string>>;
// VELKIN_ORLET_HOME, VELKIN_ORLET_CONFIG, ORLET_KNOWLEDGE, ORLET_STORAGE and
// PATH (the usual tool folders, then HOME's .bun/bin, .claude/local and
// .local/bin, then the inherited PATH), in that order.
Pairs orlet_runtime_env(const std::filesystem::path& root);

}  // namespace env

// "$HOME/.bun/bin/bun", "/opt/homebrew/bin/bun", "/usr/local/bin/bun",
// "/usr/bin/bun": the first that exists; else the bare name "bun".
std::filesystem::path find_bun();

// The note PDF export's themed renderer, `scripts/render-document.ts` of the
// bundled runtime only: a copy in the vault's Orlet home is never taken.
// Errors: the runtime's own, "Velkin's bundled Orlet runtime has no document
// renderer".
base::Result<std::filesystem::path> render_document_script(const base::Result<std::filesystem::path>& runtime);

// One start of a runtime script.
struct ScriptRun {
  std::filesystem::path bun;
  std::filesystem::path script;
  std::vector<std::string> args;
  env::Pairs env;
  std::optional<std::filesystem::path> working_dir;
  bool capture_out = false;
  bool capture_err = false;
  // Output past this many bytes (each stream) is read and dropped.
  std::size_t max_out_bytes = 1 << 20;
  std::chrono::milliseconds limit{60'000};
};

// Starts a script and waits at most its limit; fails only when it cannot be
// started. Tests substitute their own.
using ScriptRunner = std::function<base::Result<platform::BoundedRunResult>(const ScriptRun&)>;
// The real one: a bare "bun" is looked up in the run's PATH (else the
// process's) first.
ScriptRunner real_script_runner();

}  // namespace brief::routines
