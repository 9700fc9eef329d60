#pragma once
// The self-updater. A check fetches the update manifest from the configured
// address and compares the version it offers with the running one; an
// install downloads the offered program, verifies its minisign signature
// with the configured public key and only then replaces the installed
// program file in place. Nothing is installed from a download whose
// signature does not verify.
//
// The manifest (JSON):
//   {"version":"1.7.0", "notes":"…", "pub_date":"2026-05-01T12:00:00Z",
//    "platforms":{"linux-x86_64":{"url":"https://…/velkin",
//                                 "signature":"<Base64 of the .sig file>"}}}
// `version` (a semantic version, "v" prefix allowed) and `platforms` are
// required; `notes` and `pub_date` are optional strings. An entry's download
// is the new velkin program itself.
//
// Addresses: https only; plain http only to the loopback host (127.0.0.1,
// localhost, [::1]), where there is no network to protect.
//
// On Linux only an installed copy is updated: the running program must be
// the one in the install prefix's bin folder (update_settings.h). A copy run
// from a build folder answers a sentence instead and downloads nothing.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "platform/http_fetch.h"
#include "shell/app_identity.h"
#include "shell/update_settings.h"

namespace shell {

// The manifest's key for this system and processor, as "linux-x86_64".
std::string update_target();

struct UpdateDownload {
  std::string url;
  std::string signature;
};

struct UpdateManifest {
  std::string version;  // as written
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::map<std::string, UpdateDownload, std::less<>> platforms;
  base::OrderedJson raw;  // the whole manifest as read
};

// Error: "the update manifest is not valid: {}" with the reason.
base::Result<UpdateManifest> parse_update_manifest(std::string_view text);

// Whether the updater may fetch from this address (see above).
bool update_url_allowed(std::string_view url);

// An update the check found: newer than the running version and offered for
// this system.
struct AvailableUpdate {
  std::string current_version;
  std::string version;
  std::optional<std::string> date;  // pub_date
  std::optional<std::string> body;  // notes
  base::OrderedJson raw_json;
  UpdateDownload download;
};

// What an install reports while it downloads, in this order: Started once
// (with the announced length, if any), Progress after every chunk, Finished
// when the whole download is in (before it is verified).
struct UpdateEvent {
  enum class Kind { Started, Progress, Finished };
  Kind kind;
  std::optional<std::uint64_t> content_length;  // Started
  std::size_t chunk_length = 0;                 // Progress
};

// {"event":"Started","data":{"contentLength":n|null}},
// {"event":"Progress","data":{"chunkLength":n}}, {"event":"Finished"}.
base::OrderedJson to_json(const UpdateEvent& event);

// Where an install goes: the program file to replace, or the sentence that
// says why this copy is not updated in place.
using InstallTarget = std::function<base::Result<std::filesystem::path>()>;

// The rule for Linux: `program` (canonical) is the installed copy when its
// folder is `bin_dir`. Error: "this velkin runs from {}, not from its
// installed place {}: updates install only into an installed copy".
base::Result<std::filesystem::path> installed_copy(const std::filesystem::path& program,
                                                   const std::filesystem::path& bin_dir);

// installed_copy() for the running program and this build's bin folder.
InstallTarget running_installed_copy();

struct UpdaterOptions {
  UpdaterSettings settings = build_updater_settings();
  std::string current_version{kVersionText};
  std::string target = update_target();
  platform::HttpFetcher* fetcher = &platform::system_http_fetcher();
  InstallTarget install_target = running_installed_copy();
  // The largest manifest and download accepted.
  std::size_t max_manifest_bytes = 1 << 20;
  std::size_t max_download_bytes = std::size_t{512} << 20;
};

class Updater {
 public:
  explicit Updater(UpdaterOptions options = {});

  // None when the manifest offers nothing newer than the running version.
  // Errors: "the update address is not allowed: {}", "could not fetch the
  // update manifest: {}", "the update manifest is not valid: {}", "the
  // update manifest offers no update for {}" (a newer version without an
  // entry for this system).
  base::Result<std::optional<AvailableUpdate>> check();

  // Downloads the update, verifies it and replaces the installed program.
  // `on_event` runs on the calling thread. Errors, and nothing is replaced:
  // the install target's sentence (before any download), "the update public
  // key of this build is not valid: {}", "the update address is not
  // allowed: {}", "could not download the update: {}", "the update's
  // signature was refused: {}", "could not install the update: {}".
  base::Status download_and_install(const AvailableUpdate& update,
                                    const std::function<void(const UpdateEvent&)>& on_event);

  const UpdaterOptions& options() const { return options_; }

 private:
  UpdaterOptions options_;
};

}  // namespace shell
