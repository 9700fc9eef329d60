// MCP request handling over a small private vault: any bytes that read as
// JSON get a well-formed JSON-RPC reply or none (notifications), never a
// crash; tool failures stay tool results.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "base/strict_json.h"
#include "fuzz_check.h"
#include "mcp/mcp_handler.h"

namespace {

// The exit handler takes no arguments, so the path it must delete is kept here at namespace scope.
std::filesystem::path fuzz_vault_root;

void remove_fuzz_vault() {
  // With an error code a failed removal is ignored; the throwing form could end the process from
  // inside an exit handler.
  std::error_code ignored;
  std::filesystem::remove_all(fuzz_vault_root, ignored);
}

const mcp::ToolContext& fuzz_vault_context() {
  // Built on the first input that parses and shared by every later one, so one directory serves
  // the whole run.
  static const mcp::ToolContext context = [] {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/velkin-mcp-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) std::abort();
    std::filesystem::path root(made);
    fuzz_vault_root = root;
    std::atexit(remove_fuzz_vault);
    std::filesystem::create_directories(root / "Inbox");
    std::ofstream(root / "Inbox" / "plan.md") << "---\nid: 01PLAN\n---\n# Plan\n\nmilk\n";
    mcp::ToolContext built;
    built.environment.emplace();
    built.environment->corpus_root = root.string();
    built.environment->config_dir = root / ".config-none";
    return built;
  }();
  return context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto request = base::parse_strict(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!request) return 0;
  auto reply = mcp::handle_mcp_request(*request, fuzz_vault_context());
  if (!reply) return 0;
  FUZZ_CHECK(reply->is_object());
  FUZZ_CHECK(reply->value("jsonrpc", "") == "2.0");
  FUZZ_CHECK(reply->contains("id"));
  // On two bools != is exclusive or, so a reply with both members breaks the property just as one
  // with neither does.
  FUZZ_CHECK(reply->contains("result") != reply->contains("error"));
  return 0;
}
