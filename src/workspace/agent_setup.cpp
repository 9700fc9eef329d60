/*
 * Builds two JSON documents: the setup snippets for connecting an agent program, and a diagnostic
 * report that embeds them. The snippets all derive from one executable path, which is quoted for
 * shell lines, escaped for TOML, or given plain, depending on where it lands. The report opens the
 * root, counts its metrics and takes the executable path in that order, and the first of these to
 * fail ends it with an error. What is found out after that point is recorded as a check inside the
 * report. No state is kept between calls.
 */
#include "workspace/agent_setup.h"

#include <set>
#include <system_error>

#include <fmt/format.h>

#include "base/json.h"
#include "base/unicode.h"
#include "platform/current_process.h"
#include "platform/path_ops.h"
#include "workspace/agent_roots.h"
#include "workspace/mcp_service.h"
#include "workspace/workspace_metrics.h"

namespace workspace {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBoundary =
    "Velkin prints setup instructions but never edits Claude or Codex global configuration itself. Use the "
    "installed app binary, not a temporary target/debug build.";
constexpr std::string_view kRemoteAuthorization = "Bearer <client token returned only when Settings creates the pairing>";
constexpr std::string_view kGrokBot =
    "Tell Grok Bot to add the MCP URL, then provide the static Authorization bearer header. Velkin must be open and "
    "explicitly connected for this app session.";
// The relay is the user's own; the host part says so.
constexpr std::string_view kRemoteMcpUrl = "https://your-velkin-relay.example/mcp";
constexpr std::string_view kNext = "Run `velkin agent self-test` for behavioral proof in a disposable vault.";

// The catalogue may hold other tools as well; lacking one of these turns the schema check false.
constexpr std::string_view kRequiredTools[] = {"velkin_read_note", "velkin_query", "velkin_metrics",
                                                "velkin_apply_board"};

// Tab, carriage return and line feed also satisfy this test, so toml_basic_string handles them in
// its switch before asking.
bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f); }

// Takes the root as configured as well as the opened one, because boundary_report opens a copy
// forced to read-only. Reading the flag from that copy would report read-only access for a root
// configured as writable.
base::Json root_record(const HeadlessRoot& root, const OpenRoot& opened) {
  base::Json out = base::Json::object();
  out["configuredReadOnly"] = root.read_only;
  out["id"] = root.id;
  // The store's own verdict: a vault-contract marker it recognised, not
  // merely a file of that name.
  out["isTavrin"] = !opened.store.unrestricted();
  // JSON strings have to be UTF-8, while a label or a file path may carry other bytes, so both are
  // converted first.
  out["label"] = base::to_valid_utf8(root.label);
  out["path"] = base::to_valid_utf8(root.path.string());
  return out;
}

base::Json check(std::string_view name, bool ok) {
  base::Json out = base::Json::object();
  out["name"] = name;
  out["ok"] = ok;
  return out;
}

}  // namespace

std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // A POSIX shell has no escape inside single quotes, so the quoted part is closed, an escaped
      // quote is added and a new quoted part is opened. The text it's becomes 'it'\''s', and an
      // empty text becomes '', which is still one word.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

// Works by code point instead of by byte: a C1 control takes two bytes in UTF-8, and the second
// byte of an ordinary letter can have a value in the same 0x80 to 0x9f range. next_code_point
// moves pos forward, which is what ends the loop.
std::string toml_basic_string(std::string_view text) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp = base::next_code_point(text, pos);
    switch (cp) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\t': out += "\\t"; break;
      case U'\r': out += "\\r"; break;
      case U'\n': out += "\\n"; break;
      default:
        if (is_control(cp)) {
          // TOML has no \0 and no \u{…}: four hexadecimal digits are the
          // form every TOML reader accepts.
          out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(cp));
        } else {
          base::append_utf8(out, cp);  // a malformed byte comes out as U+FFFD
        }
    }
  }
  out += '"';
  return out;
}

base::Json agent_config_for(const fs::path& executable) {
  // The plain form goes into the JSON member and the TOML text, each of which has its own
  // escaping. The quoted form is for lines pasted into a shell, where /opt/my app/velkin would
  // otherwise split at the space.
  const std::string plain = base::to_valid_utf8(executable.native());
  const std::string quoted = shell_quote(plain);

  base::Json remote = base::Json::object();
  remote["authorization"] = kRemoteAuthorization;
  remote["grokBot"] = kGrokBot;
  remote["mcpUrl"] = kRemoteMcpUrl;
  remote["transport"] = "streamable-http";

  base::Json verify = base::Json::object();
  verify["claude"] = "claude mcp get velkin-workspace";
  verify["codex"] = "codex mcp get velkin-workspace";
  verify["isolatedSelfTest"] = fmt::format("{} agent self-test", quoted);
  verify["velkin"] = fmt::format("{} agent doctor", quoted);

  base::Json out = base::Json::object();
  out["args"] = base::Json::array({"mcp"});
  out["boundary"] = kBoundary;
  out["claudeCode"] = fmt::format("claude mcp add --transport stdio --scope user velkin-workspace -- {} mcp", quoted);
  out["codex"] = fmt::format("codex mcp add velkin-workspace -- {} mcp", quoted);
  // toml_basic_string brings its own quotes, so the template has none around the command.
  out["codexToml"] = fmt::format(
      "[mcp_servers.velkin-workspace]\ncommand = {}\nargs = [\"mcp\"]\ndefault_tools_approval_mode = \"writes\"",
      toml_basic_string(plain));
  out["command"] = plain;
  out["remoteHttp"] = std::move(remote);
  out["server"] = "velkin-workspace";
  out["transport"] = "stdio";
  out["verify"] = std::move(verify);
  return out;
}

base::Result<base::Json> agent_config_text() {
  auto executable = platform::current_executable();
  if (!executable) return base::fail(std::move(executable.error()));
  return agent_config_for(*executable);
}

bool tool_schemas_unique_and_complete(const base::Json& tools) {
  if (!tools.is_array()) return false;
  std::set<std::string> names;
  for (const auto& tool : tools) {
    auto name = tool.is_object() ? tool.find("name") : tool.end();
    // The object test has to come before the look at name: for a tool that is no object, name is
    // just the end iterator and must not be dereferenced.
    if (!tool.is_object() || name == tool.end() || !name->is_string()) return false;
    names.insert(name->get<std::string>());
  }
  // The set drops repeats, so three definitions sharing two names give 2 against 3 and fail. An
  // empty catalogue passes here and fails on the first required name.
  if (names.size() != tools.size()) return false;
  for (std::string_view required : kRequiredTools) {
    if (!names.contains(std::string(required))) return false;
  }
  return true;
}

base::Result<base::Json> boundary_report(const HeadlessRoot& root, const HeadlessEnvironment& env,
                                         const McpService& mcp, const base::Result<fs::path>& executable) {
  if (!mcp.complete()) return base::fail(std::string(kMcpServiceMissing));
  // Read-only whatever the configuration says: a diagnosis never writes.
  HeadlessRoot read_only = root;
  read_only.read_only = true;
  auto opened = open_root_entry(read_only);
  if (!opened) return base::fail(std::move(opened.error()));
  auto counts = metrics(*opened, agent_trees_reader(env));
  if (!counts) return base::fail(std::move(counts.error()));
  // Looked at after the root has been opened and counted, so a root error is the one reported when
  // both are at fault.
  if (!executable) return base::fail(executable.error());

  std::error_code ec;
  // A path that is no regular file gives a failing check, not an error, so the user still gets the
  // rest of the report.
  const bool executable_available = platform::files::is_regular_file(*executable, ec);
  const base::Json tools = mcp.tool_catalogue();
  const std::size_t tool_count = tools.is_array() ? tools.size() : 0;

  base::Json checks = base::Json::array();
  // The first three checks can be the constant true because a failure in opening or counting has
  // already returned above.
  checks.push_back(check("registered root", true));
  checks.push_back(check("read-only open", true));
  checks.push_back(check("agent-visible metrics", true));
  checks.push_back(check("executable available", executable_available));
  checks.push_back(check("MCP tool schemas unique and complete", tool_schemas_unique_and_complete(tools)));

  base::Json out = base::Json::object();
  out["checks"] = std::move(checks);
  out["configuration"] = agent_config_for(*executable);
  out["liveWorkspaceMutated"] = false;
  out["metrics"] = to_json(*counts);
  out["mode"] = "read-only diagnostics";
  out["next"] = kNext;
  // Says that the report could be made, not that each check passed; a reader has to go through the
  // checks array for that.
  out["ok"] = true;
  out["policy"] = mcp.safety_contract();
  // Passes the caller's root, not the read-only copy, so that configuredReadOnly shows the real
  // setting.
  out["root"] = root_record(root, *opened);
  out["toolCount"] = tool_count;
  return out;
}

}  // namespace workspace
