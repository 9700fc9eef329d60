/*
 * Keeps the whole help text in one raw string literal and hands out a view of it. Line breaks and
 * spaces in the source are output as they stand, and a backslash is not an escape. The text begins
 * right after the opening parenthesis and ends right before the closing one, so a blank line added
 * at either end would change the output. The literal is not built from the command tables: a
 * sub-verb added to kNotesCommands, for example, shows up here only when its line is written by
 * hand.
 */
#include "workspace/cli_usage.h"

namespace workspace {
namespace {

// Scripts and agents read this text; keep it byte for byte.
constexpr std::string_view kUsage = R"(Velkin headless workspace (JSON output)

velkin roots
velkin rename "CURRENT TITLE OR ID" "NEW TITLE" [--root ID]
velkin notes list [--root ID] [--limit N]
velkin notes search QUERY [--root ID] [--limit N]
velkin notes query 'EXPRESSION' [--root ID] [--limit N]
velkin notes read ID [--root ID]
velkin notes create --title TITLE [--body TEXT|--body-file PATH|--stdin] [--main main:FOLDER] [--view NAME]
velkin notes update ID --revision REV [--body TEXT|--body-file PATH|--stdin]
velkin notes patch ID --revision REV --old EXACT_TEXT --new REPLACEMENT
velkin notes move ID --folder PATH
velkin folders list [--root ID]
velkin folders create --name NAME [--parent main:FOLDER]          # Main folder
velkin folders create --disk --name NAME [--parent PATH]         # physical folder, policy-gated
velkin main list|add|move|remove|create-folder ...
velkin views list|create|rename|delete|assign|unassign|create-folder ...
velkin boards list|read|create|update|apply ...
velkin open ID [--kind note|board|file]
velkin agent doctor [--root ID]                                  # read-only boundary + metrics
velkin agent config                                              # local + remote MCP setup
velkin agent self-test                                           # disposable end-to-end validation
velkin mcp                                                        # stdio MCP server
velkin mcp --http 127.0.0.1:43110 --token TOKEN                   # authenticated loopback HTTP
velkin mcp config                                                 # Claude/Codex config snippets

Note bodies are text/markdown without YAML frontmatter; Velkin owns frontmatter.
Every update requires the revision returned by read. Notes created in a Velkin vault
land in wiki/_inbox and are referenced from Main immediately.

Read/create/query/board results include a clickable deepLink
(velkin://open?id=...&kind=note|board|file) that surfaces the item in the app;
`velkin open` returns the same link. Print it so humans can jump to the item.
Items in connected (non-default) roots carry no deepLink — the open lane
serves the default workspace only.)";

}  // namespace

// Nothing is copied: the view points at a literal with static storage, so it stays valid for the
// whole run of the program.
std::string_view cli_usage() { return kUsage; }

}  // namespace workspace
