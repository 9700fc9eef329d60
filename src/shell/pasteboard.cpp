/*
 * Turns copied files into import grants in two steps: the clipboard's items are narrowed to
 * absolute paths of bounded length, then the content's change count must pass the gate before the
 * paths reach the grants. Both commands share one clipboard object, while the gate and the grants
 * come to the handler as state objects.
 */
#include "shell/pasteboard.h"

#include <filesystem>
#include <utility>

#include "commands/command_table.h"
#include "commands/handler.h"

namespace shell::pasteboard {

bool clipboard_has_files(Clipboard& clipboard) { return clipboard.has_file_urls(); }

std::vector<std::string> clipboard_file_paths(Clipboard& clipboard, PasteboardGrants& gate,
                                              store::ImportAuthorizations& grants) {
  // Read before the paths: if a new copy lands in between, the older count is recorded and the
  // newer content can still be handed out.
  std::uint64_t change_count = clipboard.change_count();
  std::vector<std::filesystem::path> paths;
  for (std::string& path : clipboard.file_paths()) {
    // The terminating zero counts toward the limit, so the longest path kept has 1023 bytes.
    if (path.empty() || path.front() != '/' || path.size() >= kMaxPathBytes) continue;
    paths.emplace_back(std::move(path));
  }
  if (paths.empty()) return {};
  // The gate is released before the grants take their own lock.
  if (!gate.hand_out(change_count)) return {};
  return grants.authorize_native_drop(paths);
}

void register_pasteboard_commands(commands::CommandTable& table, std::shared_ptr<Clipboard> clipboard) {
  table.add("clipboard_has_files", commands::handler([clipboard]() -> base::Result<bool> {
              return clipboard_has_files(*clipboard);
            }));
  table.add("clipboard_file_paths",
            commands::handler(
                [clipboard](PasteboardGrants& gate,
                            store::ImportAuthorizations& grants) -> base::Result<std::vector<std::string>> {
                  return clipboard_file_paths(*clipboard, gate, grants);
                },
                commands::state<PasteboardGrants>("gate"), commands::state<store::ImportAuthorizations>("grants")));
}

}  // namespace shell::pasteboard
