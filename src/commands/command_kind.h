#pragma once
// How the dispatcher runs a command.
#include <string_view>

namespace commands {

enum class CommandKind {
  Sync,    // its handler runs on the calling (main) thread and replies at once
  Async,   // its handler runs on the blocking pool and replies when done
  Inline,  // one of the short commands the dispatcher answers itself, on the calling thread
};

constexpr std::string_view kind_name(CommandKind kind) {
  switch (kind) {
    case CommandKind::Sync:
      return "sync";
    case CommandKind::Async:
      return "async";
    case CommandKind::Inline:
      return "inline";
  }
  return "?";
}

}  // namespace commands
