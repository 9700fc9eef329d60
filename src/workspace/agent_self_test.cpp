#include "workspace/agent_self_test.h"


#include <algorithm>
#include <chrono>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/json.h"
#include "base/sys_error.h"
#include "platform/file_system.h"
#include "platform/path_ops.h"
#include "platform/scratch_folder.h"
#include "platform/user_temp_dir.h"
#include "platform/utf8_file.h"
#include "store/tree_functions.h"
#include "vault/vault_marker.h"
#include "workspace/agent_reads.h"
#include "workspace/agent_roots.h"
#include "workspace/boards.h"
#include "workspace/main_operations.h"
#include "workspace/mcp_service.h"
#include "workspace/note_operations.h"
#include "workspace/query_notes.h"
#include "workspace/records.h"
#include "workspace/workspace_metrics.h"

namespace workspace {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kContractMarker = R"({"id":"qv_agent_self_test","contract":"3.4","apps":{}})";
constexpr std::string_view kNoteTitle = "Agent self-test";
constexpr std::string_view kNoteBody =
    "## Checklist\n\n- [ ] verify Markdown\n\nSee [[Reference]] and [Velkin](https://velkin.example/docs).\n";
constexpr std::string_view kOpenTask = "- [ ] verify Markdown";
constexpr std::string_view kDoneTask = "- [x] verify Markdown";
constexpr std::string_view kViewName = "OpenSource";
constexpr std::string_view kTopOfMain = "main:";

// Shaped like an AI provider's access key (23 characters), so the secret
// check must refuse it; it opens no account anywhere.
std::string token_shaped_body() { return std::string("sk-ant-") + "AAAABBBBCCCCDDDD"; }

// The checks, recorded in this order, each only after it passed.
constexpr std::string_view kCheckNames[] = {
    "create Markdown note in intake and Main",
    "read typed Markdown plus document metrics",
    "search agent-readable Markdown",
    "query typed Markdown fields with the vault grammar",
    "patch one exact span with revision protection",
    "assign a named view while retaining Main and view_tag",
    "refuse a stale write",
    "refuse secret-shaped Markdown",
    "create and semantically edit an Excalidraw board",
    "calculate agent-visible workspace metrics",
    "initialize the MCP protocol and discover tools",
};

base::Status make_vault_skeleton(const fs::path& vault) {
  std::error_code ec;
  for (const char* folder : {"wiki/_inbox", "storage/excalidraw"}) {
    platform::files::create_directories(vault / folder, ec);
    if (ec) return base::fail(base::system_error_text(ec));
  }
  auto root = platform::files::RootDir::open(vault);
  if (!root) return base::fail(std::move(root.error()));
  return vault::inspect::write_tavrin_marker(*root, kContractMarker);
}

const base::Json* pointer(const std::optional<base::Json>& reply, const char* path) {
  if (!reply) return nullptr;
  const base::Json::json_pointer at(path);
  return reply->contains(at) ? &reply->at(at) : nullptr;
}

// Steps 4 to 15 on the disposable vault; `checks` collects the names.
base::Result<WorkspaceMetrics> run_checks(const fs::path& vault, const McpService& mcp,
                                          std::vector<std::string>& checks) {
  auto pass = [&checks] { checks.emplace_back(kCheckNames[checks.size()]); };

  HeadlessRoot entry{.id = "default",
                     .label = "Isolated agent self-test",
                     .path = vault,
                     .read_only = false,
                     .is_default = true};
  auto opened = open_root_entry(entry);
  if (!opened) return base::fail(std::move(opened.error()));
  OpenRoot& root = *opened;
  // Items of other roots are never looked up: this root is the only one.
  HeadlessEnvironment env;
  env.corpus_root = vault.string();

  auto note = create_note(root, kNoteTitle, kNoteBody, kTopOfMain);
  if (!note) return base::fail(std::move(note.error()));
  const std::string id = note->id;
  pass();

  auto document = note_metrics(root, id);
  if (!document) return base::fail(std::move(document.error()));
  const base::Json stats = to_json(*document).at("document");
  const bool typed = stats.value("contentType", "") == "text/markdown";
  if (!typed || document->document.headings != 2 || document->document.links != 2 ||
      document->document.open_tasks != 1) {
    return base::fail(std::string(kSelfTestMetricsFailed));
  }
  const std::string read_revision = document->revision;
  pass();

  auto hits = search_notes(root, "verify Markdown", 10);
  if (!hits) return base::fail(std::move(hits.error()));
  if (std::ranges::none_of(*hits, [&](const SearchHitRecord& hit) { return hit.id == id; })) {
    return base::fail(std::string(kSelfTestSearchFailed));
  }
  pass();

  auto rows = query_notes(root, R"(title:~"Agent self-test")", 10);
  if (!rows) return base::fail(std::move(rows.error()));
  if (std::ranges::none_of(rows->notes, [&](const QueryRow& row) { return row.id == id; })) {
    return base::fail(std::string(kSelfTestQueryFailed));
  }
  pass();

  auto patched = patch_note(root, id, kOpenTask, kDoneTask, read_revision);
  if (!patched) return base::fail(std::move(patched.error()));
  pass();

  if (auto view = create_view(root, kViewName); !view) return base::fail(std::move(view.error()));
  if (auto assigned = set_item_view(root, id, std::string(kViewName), kTopOfMain); !assigned) {
    return base::fail(std::move(assigned.error()));
  }
  auto rel = root.store.resolve_note_rel(id);
  if (!rel) return base::fail(std::move(rel.error()));
  auto place = root.store.place(*rel);
  if (!place) return base::fail(std::move(place.error()));
  auto text = platform::files::read_utf8_text(*place);
  if (!text) return base::fail(base::system_error_text(text.error()));
  auto main = read_main(root);
  if (!main) return base::fail(std::move(main.error()));
  const bool in_main =
      std::ranges::any_of(main->tree, [&](const store::ReferenceNode& node) { return tree_contains(node, id); });
  if (text->find("view_tag: OpenSource") == std::string::npos || !in_main) {
    return base::fail(std::string(kSelfTestViewFailed));
  }
  pass();

  // The patch moved the note on: the revision read before it is stale now.
  if (check_note_writable(root, id, "# stale", read_revision)) return base::fail(std::string(kSelfTestStaleAccepted));
  pass();

  if (create_note(root, "Unsafe", token_shaped_body(), kTopOfMain)) {
    return base::fail(std::string(kSelfTestSecretAccepted));
  }
  pass();

  auto board = create_board(root, "Agent map", "Self-test", "agent", kTopOfMain);
  if (!board) return base::fail(std::move(board.error()));
  auto before = read_board(root, *board);
  if (!before) return base::fail(std::move(before.error()));
  const base::Json action{{"op", "add"}, {"id", "result"}, {"kind", "text"},
                          {"text", "Passed"}, {"x", 20},      {"y", 20}};
  auto applied = apply_board_actions(root, *board, {action}, before->revision, std::nullopt, std::nullopt);
  if (!applied) return base::fail(std::move(applied.error()));
  auto after = read_board(root, *board);
  if (!after) return base::fail(std::move(after.error()));
  if (after->outline.size() != 1) return base::fail(std::string(kSelfTestBoardFailed));
  pass();

  auto counts = metrics(root, agent_trees_reader(env));
  if (!counts) return base::fail(std::move(counts.error()));
  pass();

  const auto initialize = base::Json::parse(
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})");
  const std::optional<base::Json> initialized = mcp.handle_request(initialize);
  const base::Json* name = pointer(initialized, "/result/serverInfo/name");
  if (name == nullptr || !name->is_string() || *name != "velkin-workspace") {
    return base::fail(std::string(kSelfTestInitializeFailed));
  }
  const auto list = base::Json::parse(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
  const std::optional<base::Json> listed = mcp.handle_request(list);
  const base::Json* tools = pointer(listed, "/result/tools");
  if (tools == nullptr || !tools->is_array() || tools->size() < 18) {
    return base::fail(std::string(kSelfTestToolsFailed));
  }
  pass();
  return *counts;
}

}  // namespace

base::Result<base::Json> agent_self_test(const McpService& mcp, const SelfTestOptions& options) {
  base::Clock& clock = base::real_clock();
  const auto started = clock.steady_now();
  if (!mcp.handle_request) return base::fail(std::string(kMcpServiceMissing));

  fs::path parent;
  if (options.temp_parent) {
    parent = *options.temp_parent;
  } else {
    auto user_temp = platform::user_temp_dir();
    if (!user_temp) return base::fail(fmt::format("create isolated self-test root: {}", user_temp.error()));
    parent = *user_temp;
  }
  auto scratch = platform::ScratchFolder::make(parent, kSelfTestFolderPrefix);
  if (!scratch) return base::fail(fmt::format("create isolated self-test root: {}", scratch.error()));

  // `scratch` removes the whole folder when this function returns.
  const fs::path vault = scratch->path() / "tavrin";
  if (auto made = make_vault_skeleton(vault); !made) return base::fail(std::move(made.error()));

  std::vector<std::string> checks;
  auto counts = run_checks(vault, mcp, checks);
  if (!counts) return base::fail(std::move(counts.error()));

  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock.steady_now() - started);
  base::Json figures = base::Json::object();
  figures["durationMs"] = static_cast<std::uint64_t>(elapsed.count());
  figures["passed"] = checks.size();
  figures["workspace"] = to_json(*counts);

  base::Json out = base::Json::object();
  out["checks"] = checks;
  out["liveWorkspaceMutated"] = false;
  out["metrics"] = std::move(figures);
  out["ok"] = true;
  out["scope"] = "isolated temporary vault";
  out["temporaryWorkspaceRemovedOnExit"] = true;
  return out;
}

}  // namespace workspace
