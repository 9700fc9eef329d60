#pragma once
// Helping a user connect an outside agent program to the vault through the
// MCP tools: the setup snippets (`velkin agent config`) and the read-only
// boundary report (`velkin agent doctor`), which embeds them.
//
// Both only read. The snippets are printed for the user to apply; nothing
// here writes any agent program's configuration, and the doctor opens its
// root read-only whatever the root's configured access.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "base/result.h"
#include "workspace/headless_config.h"

namespace workspace {

struct McpService;

// The text as one POSIX shell word: wrapped in single quotes, each single
// quote inside written as '\''.
std::string shell_quote(std::string_view text);

// The text as a TOML basic string, quotes included: \" \\ \t \r \n escaped,
// other control characters (C0, DEL, C1) as \u followed by four lower-case
// hexadecimal digits; everything else as it is.
std::string toml_basic_string(std::string_view text);

// The setup snippets for the executable at `executable` (a path that is not
// UTF-8 is shown with U+FFFD in place of its bad bytes).
base::Json agent_config_for(const std::filesystem::path& executable);

// The snippets for the running executable; the system's error text when its
// path cannot be determined.
base::Result<base::Json> agent_config_text();

// "MCP tool schemas unique and complete": no tool name twice, and
// velkin_read_note, velkin_query, velkin_metrics and velkin_apply_board all
// present. A definition without a string `name` counts as a nameless tool.
bool tool_schemas_unique_and_complete(const base::Json& tools);

// The boundary report of `root`, opened read-only: the configured root, its
// agent-visible metrics, the five checks, the tool count, the safety contract
// and the snippets for `executable`. Failures: "Velkin root is unavailable:
// {}", the store's opening and counting errors, the executable's error.
// A failing check is reported inside a successful report.
base::Result<base::Json> boundary_report(const HeadlessRoot& root, const HeadlessEnvironment& env,
                                         const McpService& mcp,
                                         const base::Result<std::filesystem::path>& executable);

}  // namespace workspace
