#pragma once
// Hands folders, files and links to the desktop: opening a folder in the file
// manager, a link in the default browser, a file in one chosen application,
// and revealing one file in its folder. Every call only starts the other
// program; none waits for it.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace platform {

class Launcher {
 public:
  virtual ~Launcher() = default;

  // Opens a file or folder with its default application (a folder in the
  // file manager). The failure is the bare cause; callers put it in their
  // own sentence.
  virtual base::Status open_path(const std::filesystem::path& path) = 0;

  // Opens a link with its default handler. Only absolute URIs with a scheme
  // are accepted, so a link can never be taken for a program option.
  virtual base::Status open_url(std::string_view url) = 0;

  // Shows the file selected in the file manager; when no file manager takes
  // the request, opens the file's folder instead.
  virtual base::Status reveal(const std::filesystem::path& file) = 0;

  // The installed application (its .desktop file) whose name is exactly
  // `name`; none when no installed application has that name.
  virtual std::optional<std::filesystem::path> find_application(std::string_view name) = 0;

  // Opens `file` (an absolute path) with the application of the .desktop
  // file `application` (as find_application answers it). The failure is the
  // bare cause.
  virtual base::Status open_with(const std::filesystem::path& application, const std::filesystem::path& file) = 0;
};

// Whether the text is an absolute URI with a scheme ("https://…", "mailto:…").
bool is_launchable_url(std::string_view url);

// The desktop implementation on GIO: links and paths are handed to
// `gio open` (started detached, never waited for), reveal asks the session
// bus's org.freedesktop.FileManager1 to ShowItems, applications are the
// installed .desktop files (GAppInfo) and are started by `gio launch`.
class GioLauncher final : public Launcher {
 public:
  struct Options {
    // The program that opens a location; it is given exactly one URI.
    std::string open_program = "gio";
    // Empty: the user's session bus. Otherwise a D-Bus address to use.
    std::string session_bus_address;
    // How long reveal waits for a file manager to accept the request.
    std::chrono::milliseconds file_manager_timeout{3000};
  };

  GioLauncher();
  explicit GioLauncher(Options options);

  base::Status open_path(const std::filesystem::path& path) override;
  base::Status open_url(std::string_view url) override;
  base::Status reveal(const std::filesystem::path& file) override;
  std::optional<std::filesystem::path> find_application(std::string_view name) override;
  base::Status open_with(const std::filesystem::path& application, const std::filesystem::path& file) override;

  const Options& options() const { return options_; }

 private:
  base::Status open_uri(const std::string& uri);
  base::Status spawn(const std::vector<std::string>& arguments);
  base::Status show_items(const std::string& uri);

  Options options_;
};

// The launcher of this process (a GioLauncher), created on first use.
Launcher& system_launcher();

}  // namespace platform
