#pragma once
// Files copied in the file manager and pasted into the application. The web
// front end cannot read file paths from the clipboard, and may import only
// files the core granted (store::ImportAuthorizations), so two commands
// serve it:
//   clipboard_has_files   whether the clipboard holds file URLs (boolean);
//   clipboard_file_paths  the copied files granted for import (their
//                         canonical paths), at most once per clipboard
//                         content (PasteboardGrants); an empty array when
//                         there are none, none are existing regular files,
//                         or this content was handed out before.
// Neither fails: every problem answers false or an empty array.
//
// The clipboard itself is the desktop's (the GTK clipboard's "text/uri-list"
// and "x-special/gnome-copied-files"), behind Clipboard.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/pasteboard_grants.h"
#include "store/import_authorizations.h"

namespace commands {
class CommandTable;
}

namespace shell::pasteboard {

// The system's general clipboard. Callable from any thread.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Whether it offers file URLs.
  virtual bool has_file_urls() = 0;
  // A number that changes whenever the clipboard gets new content.
  virtual std::uint64_t change_count() = 0;
  // The file path of each offered item, in order; an empty text for an item
  // that names no local file.
  virtual std::vector<std::string> file_paths() = 0;
};

// Paths longer than this (in bytes, with the terminating zero) are left out.
inline constexpr std::size_t kMaxPathBytes = 1024;

bool clipboard_has_files(Clipboard& clipboard);

// Reads the change count, then the items' paths, keeping the absolute ones.
// With none left, answers empty without recording anything. Otherwise
// records the count in `gate` (answering empty when it was recorded
// already) and grants the paths with `grants`, answering the granted
// canonical paths.
std::vector<std::string> clipboard_file_paths(Clipboard& clipboard, PasteboardGrants& gate,
                                              store::ImportAuthorizations& grants);

// Registers clipboard_has_files and clipboard_file_paths over `clipboard`.
void register_pasteboard_commands(commands::CommandTable& table, std::shared_ptr<Clipboard> clipboard);

}  // namespace shell::pasteboard
