#pragma once
// The agent self-test: proof, end to end, that the operations offered to
// outside agents work and that their safety rules hold, without touching any
// of the user's vaults. It builds a disposable vault in a new private
// temporary folder ("velkin-agent-self-test-" and 6 random characters), opens
// it as a root of its own with the id "default", drives the workspace
// operations against it in a fixed order — note creation, document read with
// metrics, search, query, exact-span patch, a named view, the stale-write and
// secret refusals, a board edit, the workspace metrics — and finally talks to
// the MCP request handler. The temporary folder is removed whenever the test
// ends, after a failure too.
//
// The first failing step ends the test with its sentence and no partial
// report: the operations' own errors unchanged, or one of the sentences
// below. The vault registry, the application's settings and the process
// environment are never read or written.
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/json_fwd.h"
#include "base/result.h"

namespace workspace {

struct McpService;

inline constexpr std::string_view kSelfTestFolderPrefix = "velkin-agent-self-test-";

inline constexpr std::string_view kSelfTestMetricsFailed = "Markdown document metadata or metrics self-test failed";
inline constexpr std::string_view kSelfTestSearchFailed = "search self-test did not find the created note";
inline constexpr std::string_view kSelfTestQueryFailed = "structured query self-test did not find the created note";
inline constexpr std::string_view kSelfTestViewFailed = "named-view metadata or Main-subset self-test failed";
inline constexpr std::string_view kSelfTestStaleAccepted = "stale revision self-test unexpectedly succeeded";
inline constexpr std::string_view kSelfTestSecretAccepted = "secret-shaped Markdown self-test unexpectedly succeeded";
inline constexpr std::string_view kSelfTestBoardFailed = "semantic board action self-test failed";
inline constexpr std::string_view kSelfTestInitializeFailed = "MCP initialization self-test failed";
inline constexpr std::string_view kSelfTestToolsFailed = "MCP tool discovery self-test failed";

struct SelfTestOptions {
  // Where the temporary folder is made; the per-user temporary folder when
  // none.
  std::optional<std::filesystem::path> temp_parent;
};

// The report: {"checks": [11 names], "liveWorkspaceMutated": false,
// "metrics": {"durationMs", "passed", "workspace"}, "ok": true,
// "scope": "isolated temporary vault", "temporaryWorkspaceRemovedOnExit": true}.
// "create isolated self-test root: {}" when the temporary folder cannot be
// made.
base::Result<base::Json> agent_self_test(const McpService& mcp, const SelfTestOptions& options = {});

}  // namespace workspace
