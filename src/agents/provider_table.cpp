/*
 * Holds the fixed table of agent programs, with the places each may be installed and the models
 * allowed without discovery, and answers lookups on it. A provider name leads to its table entry,
 * and find_program walks that entry's homes in order against a search environment, taken from the
 * current machine unless the caller supplies one. The check on model ids stands apart and uses no
 * table.
 */
#include "agents/provider_table.h"

#include <array>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "base/unicode.h"
#include "platform/app_dirs.h"
#include "platform/path_ops.h"

namespace agents {

namespace {

using namespace std::string_view_literals;

// Codex's Homebrew copy comes before its ~/.local/bin one; the others try
// ~/.local/bin first.
constexpr std::array kClaudeHomes = {"~/.local/bin/claude"sv, "/opt/homebrew/bin/claude"sv, "/usr/local/bin/claude"sv};
constexpr std::array kClaudeModels = {"default"sv, "opus[1m]"sv, "claude-fable-5-1[1m]"sv, "sonnet"sv,
                                      "haiku"sv,   "opus"sv,     "fable"sv};
constexpr std::array kCodexHomes = {"/opt/homebrew/bin/codex"sv, "~/.local/bin/codex"sv, "/usr/local/bin/codex"sv};
constexpr std::array kCodexModels = {"gpt-6-sol"sv,     "gpt-6-astra"sv,   "gpt-6-luna"sv, "gpt-5.6-sol"sv,
                                     "gpt-5.6-terra"sv, "gpt-5.6-luna"sv, "gpt-5.5"sv,    "gpt-5.3-codex-spark"sv};
constexpr std::array kCursorHomes = {"~/.local/bin/agent"sv, "~/.local/bin/cursor-agent"sv,
                                     "/opt/homebrew/bin/agent"sv, "/usr/local/bin/agent"sv};
constexpr std::array kCursorModels = {"grok-4.6"sv, "cursor-auto"sv};
// The only home is under the application's folder, so without that folder Antigravity is never
// found.
constexpr std::array kAntigravityHomes = {"@app/antigravity-acp/current/agy_acp_server.par"sv};
constexpr std::array kAntigravityModels = {"gemini-3.8-flash-high"sv, "gemini-3.8-flash-medium"sv,
                                           "gemini-3.8-flash-low"sv,  "gemini-3.7-flash-high"sv,
                                           "gemini-3.7-flash-medium"sv, "gemini-3.7-flash-low"sv};

// provider_spec gives out pointers to these entries, so the table has to last as long as the
// program does.
constexpr std::array<ProviderSpec, 4> kTable = {{
    {"claude", kClaudeHomes, kClaudeModels},
    {"codex", kCodexHomes, kCodexModels},
    {"cursor", kCursorHomes, kCursorModels},
    {"antigravity", kAntigravityHomes, kAntigravityModels},
}};

constexpr std::string_view kHomePrefix = "~/";
constexpr std::string_view kAppPrefix = "@app/";
constexpr std::string_view kWideContext = "[1m]";
// Counted after the wide-context suffix is taken off, so an id with the suffix may be 100 bytes
// long.
constexpr std::size_t kMaxModelIdBytes = 96;

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

std::span<const ProviderSpec> provider_table() { return kTable; }

std::string unknown_provider_sentence(std::string_view name) { return fmt::format("unknown provider \"{}\"", name); }

base::Status check_provider(std::string_view name) {
  if (!provider_spec(name)) return base::fail(unknown_provider_sentence(name));
  return {};
}

base::Result<const ProviderSpec*> provider_spec(std::string_view name) {
  for (const ProviderSpec& spec : kTable) {
    if (spec.name == name) return &spec;
  }
  return base::fail(unknown_provider_sentence(name));
}

ProgramSearchEnv current_program_search_env() {
  ProgramSearchEnv env;
  // A home folder that is not valid UTF-8 is treated like a missing one: env.home stays empty and
  // the "~/" entries are skipped.
  if (auto home = platform::home_as_set(); home && base::is_valid_utf8(*home)) env.home = std::move(*home);
  if (auto app = platform::app_config_dir()) env.app_dir = *app;
  env.is_regular_file = [](const std::filesystem::path& path) {
    std::error_code ec;
    return platform::files::is_regular_file(path, ec);
  };
  return env;
}

std::optional<std::filesystem::path> find_program(const ProviderSpec& spec) {
  return find_program(spec, current_program_search_env());
}

// The first home that is a regular file wins, so the order in the table decides between several
// installed copies. An entry whose base folder is unknown is passed over, and the search goes on
// with the next.
std::optional<std::filesystem::path> find_program(const ProviderSpec& spec, const ProgramSearchEnv& env) {
  for (std::string_view home : spec.program_homes) {
    std::filesystem::path candidate;
    if (home.starts_with(kHomePrefix)) {
      if (!env.home) continue;
      // The prefix is cut off with its slash, because joining a path that starts with a slash
      // would replace the home folder. With home /home/u, "~/.local/bin/claude" becomes
      // /home/u/.local/bin/claude.
      candidate = std::filesystem::path(*env.home) / home.substr(kHomePrefix.size());
    } else if (home.starts_with(kAppPrefix)) {
      if (!env.app_dir) continue;
      candidate = *env.app_dir / home.substr(kAppPrefix.size());
    } else {
      candidate = home;
    }
    if (env.is_regular_file(candidate)) return candidate;
  }
  return std::nullopt;
}

bool model_id_is_valid(std::string_view model_id) {
  // The suffix is removed once only: "opus[1m]" is checked as "opus", "[1m]" alone becomes empty
  // and is refused, and a doubled suffix fails on the bracket left over.
  if (model_id.size() >= kWideContext.size() && model_id.ends_with(kWideContext)) {
    model_id.remove_suffix(kWideContext.size());
  }
  if (model_id.empty() || model_id.size() > kMaxModelIdBytes) return false;
  // Requiring a letter or digit first also keeps out ids such as "-x", which a command line could
  // take for an option.
  if (!ascii_alnum(model_id.front())) return false;
  for (char c : model_id.substr(1)) {
    if (!ascii_alnum(c) && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

}  // namespace agents
