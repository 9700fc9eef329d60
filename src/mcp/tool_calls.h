#pragma once
// The MCP face of the workspace operations: `call_tool` matches a catalogue
// name, reads that tool's arguments from a JSON object, opens the root the
// tool works on and runs the same operation the headless command line runs,
// answering a JSON value or the operation's sentence unchanged.
//
// Arguments are read by one set of rules, never checked against the
// catalogue's schemas: a required text must be a JSON string ("{} is
// required" otherwise; "" counts as present), an optional text that is not a
// string counts as absent, and a count (limit, offset, maxChars) is used when
// it is a JSON integer of at least 0, lowered to the tool's cap, and is the
// tool's default otherwise. Arguments that are not an object hold nothing.
// `rootId`, when a string, names the root of the root-scoped tools; the Main
// and view tools always work on the root "default".
//
// Nothing is kept between calls: the headless configuration is read and the
// root opened afresh every time. Paths only ever reach the vault through the
// workspace's resolution, and what an agent may not see (secure, locked or
// secret-shaped content) is refused or left out by those operations.
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/json_fwd.h"
#include "base/result.h"
#include "workspace/headless_config.h"
#include "workspace/records.h"

namespace platform {
class Launcher;
}  // namespace platform

namespace mcp {

// What a tool call depends on besides its arguments. Production passes the
// defaults; tests name a private set of roots and a fake launcher.
struct ToolContext {
  // Unset reads the process environment afresh on every call.
  std::optional<workspace::HeadlessEnvironment> environment;
  // Starts the application for velkin_open; unset is the system's.
  platform::Launcher* launcher = nullptr;
};

inline constexpr std::uint64_t kReadNoteDefaultChars = 20000;
inline constexpr std::uint64_t kReadNoteMaxChars = 50000;

// The tool's JSON value, or "unknown tool: {}", a required-argument sentence,
// "actions must be an array", or the workspace operation's own sentence.
base::Result<base::Json> call_tool(std::string_view name, const base::Json& arguments,
                                   const ToolContext& context = {});

// One page of a note read: {"deepLink" (or null), "document", "note" (body
// cut to the characters [offset, offset + max_chars), no revision of its
// own), "page": {"nextOffset" (or null), "offset", "totalChars"},
// "revision"}. Characters are Unicode scalar values; the statistics and the
// revision are those of the whole note.
base::Json read_note_result(const workspace::NoteDocument& document, std::uint64_t offset, std::uint64_t max_chars);

}  // namespace mcp
