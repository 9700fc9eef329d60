#pragma once
// Installing and removing the application's own Antigravity server build.
//
// An install fetches the pinned archive (antigravity_release.h) into the
// runtime folder, streaming it to disk under a size cap; checks its exact
// size and its SHA-256 before anything is unpacked; unpacks it into "next"
// with the archive's entries fenced in (platform/archive_extract.h); checks
// the two server files' sizes, marks them executable and records the
// release in "next"/release.json; then switches releases: "current" moves to
// "previous", "next" to "current", and "previous" goes. When "next" cannot
// be activated the former release is moved back, so a failed install never
// leaves the user without the runtime they had. Every failure removes the
// archive and "next"; a failure before the switch leaves "current" untouched.
//
// Installs and removals are serialised, across threads and processes, by
// the lock file "antigravity-acp.lock" in the data folder: a second one
// waits for the first to end, then does its own work.
#include "agents/antigravity_release.h"
#include "agents/antigravity_status.h"
#include "base/result.h"
#include "platform/http_download.h"

namespace agents::antigravity {

struct InstallServices {
  // None: nothing is published for this platform and install refuses.
  std::optional<ReleasePin> pin;
  platform::HttpDownloader* downloader = &platform::system_http_downloader();
  // 2700 s for the whole request, at most 2 redirects.
  platform::DownloadOptions download;
};

// Installs the pinned release and answers the status record. Blocks for the
// whole download. Errors, in the order they can arise: kNoRuntimeForPlatform,
// "HOME is not set", "create {}: {}", "couldn't take the install lock: {}",
// "couldn't create {}: {}", "couldn't download the Antigravity runtime: {}",
// "download interrupted after {} bytes: {}", "couldn't write the download:
// {}", "the download is larger than the pinned release", "the download is {}
// bytes; the pinned release is {}", "couldn't hash the download: {}", "the
// download's SHA-256 ({}) does not match the pinned release; nothing was
// installed", "couldn't extract the runtime: {}", "couldn't extract the
// runtime archive", "{} is {} bytes after extraction; the pinned release has
// {}", "couldn't mark {} executable: {}", "couldn't record the release: {}",
// "couldn't retire the previous runtime: {}", "couldn't activate the runtime:
// {}".
base::Result<RuntimeStatus> install(const InstallServices& services);
// With the build's pin and the system's downloader.
base::Result<RuntimeStatus> install();

// Removes the runtime folder with everything in it (the profile and the
// stored sign-in stay) and answers the status record. Errors: "HOME is not
// set", "couldn't take the install lock: {}", "couldn't remove the runtime:
// {}".
base::Result<RuntimeStatus> remove_runtime();

}  // namespace agents::antigravity
