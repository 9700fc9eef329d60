#pragma once
// The front end's application-wide settings (appearance, window behaviour,
// the user's name, onboarding progress, shortcut bindings …): one file,
// app-settings.json in the application's configuration folder. The core does
// not interpret it: it hands the text to the front end and stores what the
// front end sends once it is a JSON object of at most 2 MiB, byte for byte
// (no reformatting, no trailing newline added). Vault settings live in each
// vault instead.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "commands/host.h"

namespace commands::app_settings {

inline constexpr std::string_view kFileName = "app-settings.json";
// The largest text stored, inclusive.
inline constexpr std::size_t kMaxBytes = 2 * 1024 * 1024;

inline constexpr std::string_view kTooLarge = "app settings are too large";
inline constexpr std::string_view kNotAnObject = "app settings must be a JSON object";
inline constexpr std::string_view kNoConfigDir = "no app config directory";

// The file in the host's configuration folder, or the host's failure when
// that folder cannot be resolved.
base::Result<std::filesystem::path> settings_path(commands::Host& host);

// Whether `contents` may be stored, checked in this order so an oversized
// text is never parsed: longer than kMaxBytes is kTooLarge; not JSON is
// "invalid app settings: {}" with the reader's sentence (line and column);
// JSON but not an object is kNotAnObject.
base::Status check(std::string_view contents);

// The file's text as it is, unchecked; "{}" when the file does not exist.
// Fails with settings_path()'s failure, or the system's error text ("stream
// did not contain valid UTF-8" for bytes that are not UTF-8).
base::Result<std::string> read(commands::Host& host);

// check(), then resolves the file, creates its folder with the missing
// ancestors and replaces the file atomically (temporary siblings
// ".velkin-app-settings-…"), so a failed write leaves the previous file as it
// was. Nothing touches the disk until the text passed check(). Failures:
// check()'s sentences, settings_path()'s failure, kNoConfigDir for a file
// without a folder, the system's error text for the folder, or
// write_atomic's sentence.
base::Status write(commands::Host& host, std::string_view contents);

}  // namespace commands::app_settings
