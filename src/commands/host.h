#pragma once
// What the commands need from the application around them. The desktop shell
// implements it over its windows; tests and the velkin-dispatch tool use a
// RecordingHost. A command reaches the application only through its Host, so
// the commands themselves never depend on a window system.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/result.h"
#include "commands/state_registry.h"

namespace commands {

inline constexpr std::string_view kNoFolderPicker = "no folder picker is available here";
// What a file picker offers: files of the named filters (extensions without
// the dot), one file or several, over the window `parent` when it exists.
struct FilePicking {
  struct Filter {
    std::string name;
    std::vector<std::string> extensions;
  };
  std::string title;
  std::vector<Filter> filters;
  bool multiple = false;
  std::string parent;
};

inline constexpr std::string_view kNoSaveDialog = "no save dialog is available here";
// What a save dialog offers: a title, the file name it proposes, the
// filters (as for FilePicking), over the window `parent` when it exists.
struct FileSaving {
  std::string title;
  std::string suggested_name;
  std::vector<FilePicking::Filter> filters;
  std::string parent;
};

class Host {
 public:
  virtual ~Host() = default;

  // The process-wide state objects.
  virtual StateRegistry& states() = 0;

  // The application's configuration and data folder.
  virtual base::Result<std::filesystem::path> config_dir() = 0;

  // Sends an event to the window with this label; nothing happens when there
  // is no such window. Failed emissions are ignored, as every caller does.
  virtual void emit_to(std::string_view window, std::string_view event, const base::OrderedJson& payload) = 0;
  // Sends an event to every window.
  virtual void emit_all(std::string_view event, const base::OrderedJson& payload) = 0;

  // Sends one message through a channel the front end passed as an argument
  // (streamed replies travel this way before the command's final reply).
  virtual base::Status send_to_channel(const base::OrderedJson& channel, const base::OrderedJson& message) = 0;

  // The native folder picker: titled `title`, opening at `start`, over the
  // window "main" when there is one; blocks the calling worker until the
  // user picks or cancels, so it is never called on the main thread. Answers
  // the folder, none when cancelled, or the dialog service's sentence when
  // the pick is not a plain file-system path. The main window does not hide
  // while the picker is open. A host without dialogs refuses with
  // kNoFolderPicker.
  virtual base::Result<std::optional<std::filesystem::path>> pick_folder(std::string_view title,
                                                                         const std::filesystem::path& start) {
    (void)title;
    (void)start;
    return base::fail(std::string(kNoFolderPicker));
  }

  // Shows a file picker and waits for the user; callable from any thread.
  // The chosen files in the picker's order, an empty list when the user
  // cancels; a chosen entry that is no local file fails with the picker's
  // description of it. A host without dialogs says so.
  virtual base::Result<std::vector<std::filesystem::path>> choose_files(const FilePicking& picking) {
    (void)picking;
    return base::fail("no file picker is available here");
  }

  // Shows a save dialog and waits for the user; callable from any thread.
  // The place the user chose (its folder exists; the file may, and the
  // dialog has already asked whether to replace it), none when the user
  // cancels; a place that is no local file fails with the dialog's
  // description of it. A host without dialogs refuses with kNoSaveDialog.
  virtual base::Result<std::optional<std::filesystem::path>> choose_save_path(const FileSaving& saving) {
    (void)saving;
    return base::fail(std::string(kNoSaveDialog));
  }
};

}  // namespace commands
