/*
 * Installs or removes the pinned Antigravity runtime under a lock. An install passes through fixed
 * stages: download, digest check, extraction into "next", size checks, then a switch by renaming.
 * The running release in "current" is left alone until that last stage, so an earlier failure
 * costs only the temporary files. Each stage returns a finished sentence, which install passes on
 * unchanged.
 */
#include "agents/antigravity_install.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "base/json.h"
#include "base/sys_error.h"
#include "platform/archive_extract.h"
#include "platform/atomic_write.h"
#include "platform/beneath.h"
#include "platform/child_process.h"
#include "platform/exclusive_lock.h"
#include "platform/file_digest.h"
#include "platform/path_ops.h"

namespace agents::antigravity {

namespace {

namespace fs = std::filesystem;

constexpr const char* kServerFile = "agy_acp_server.par";
constexpr const char* kHarnessFile = "localharness_external";

void remove_tree(const fs::path& path) {
  // Failures are ignored here because a leftover shows up later: prepare_next refuses an existing
  // "next".
  std::error_code ignored;
  platform::files::remove_all(path, ignored);
}

// Installs and removals of one data folder, one at a time.
base::Result<platform::ExclusiveLock> take_install_lock(const fs::path& runtime) {
  // The lock file lies beside the runtime folder, not in it, because remove_runtime deletes that
  // folder while holding the lock.
  auto lock = platform::ExclusiveLock::acquire(runtime.parent_path() / "antigravity-acp.lock");
  if (!lock) return base::fail(fmt::format("couldn't take the install lock: {}", lock.error()));
  return lock;
}

// Streams the archive into `archive` under the pinned size.
base::Status download(const InstallServices& services, const ReleasePin& pin, const fs::path& archive) {
  // O_TRUNC starts over on an archive left by an interrupted install, and O_NOFOLLOW refuses a
  // symbolic link in its place.
  platform::files::UniqueFd file = platform::files::open_path(archive, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
  if (!file) return base::fail(fmt::format("couldn't create {}: {}", archive.string(), base::system_error_text(errno)));
  std::uint64_t written = 0;
  auto fetched = services.downloader->download(
      pin.archive_url, services.download, [&](std::string_view chunk) -> base::Status {
        // written never exceeds archive_size, so the subtraction cannot wrap, whereas a sum could
        // overflow. With a pinned size of 100 and 90 written, a chunk of 10 passes and one of 11
        // is refused before any of it reaches the disk.
        if (chunk.size() > pin.archive_size - written) {
          return base::fail("the download is larger than the pinned release");
        }
        if (auto put = platform::write_all(file.get(), chunk); !put) {
          return base::fail(fmt::format("couldn't write the download: {}", base::system_error_text(put.error())));
        }
        written += chunk.size();
        return {};
      });
  if (!fetched) {
    using Kind = platform::DownloadFailure::Kind;
    switch (fetched.error().kind) {
      case Kind::refused:
        return base::fail(std::move(fetched.error().cause));
      case Kind::interrupted:
        return base::fail(fmt::format("download interrupted after {} bytes: {}", written, fetched.error().cause));
      case Kind::request:
        return base::fail(fmt::format("couldn't download the Antigravity runtime: {}", fetched.error().cause));
    }
  }
  // Too much data was stopped in the callback, so this catches a transfer that ended early without
  // reporting a failure.
  if (written != pin.archive_size) {
    return base::fail(fmt::format("the download is {} bytes; the pinned release is {}", written, pin.archive_size));
  }
  return {};
}

base::Status check_digest(const ReleasePin& pin, const fs::path& archive) {
  auto digest = platform::sha256_file_hex(archive);
  if (!digest) return base::fail(fmt::format("couldn't hash the download: {}", digest.error()));
  // An exact text comparison, so the pinned digest must use the same letter case as
  // sha256_file_hex. It runs before extraction, so an archive that doesn't match is never
  // unpacked.
  if (*digest != pin.archive_sha256) {
    return base::fail(fmt::format(
        "the download's SHA-256 ({}) does not match the pinned release; nothing was installed", *digest));
  }
  return {};
}

// Unpacks into a fresh "next" and checks and records what came out.
base::Status prepare_next(const ReleasePin& pin, const fs::path& archive, const fs::path& next) {
  std::error_code ec;
  // "next" must be newly made: files from another attempt could otherwise mix with this release.
  // An existing folder therefore counts as an error, even when the call itself reports none.
  if (!platform::files::create_directory(next, ec) || ec) {
    if (!ec) ec = std::make_error_code(std::errc::file_exists);
    return base::fail(fmt::format("couldn't extract the runtime: {}", base::system_error_text(ec)));
  }
  if (!platform::extract_zip(archive, next)) return base::fail("couldn't extract the runtime archive");
  const std::pair<const char*, std::uint64_t> files[] = {{kServerFile, pin.server_size},
                                                         {kHarnessFile, pin.harness_size}};
  for (const auto& [name, pinned] : files) {
    fs::path file = next / name;
    std::uint64_t size = 0;
    // symlink_status does not follow links, so a link is not a regular file here. Like a missing
    // file, it keeps size 0 and fails the comparison with a non-zero pinned size.
    if (platform::files::symlink_status(file, ec).type() == fs::file_type::regular) {
      size = platform::files::file_size(file, ec);
      if (ec) size = 0;
    }
    if (size != pinned) {
      return base::fail(fmt::format("{} is {} bytes after extraction; the pinned release has {}", name, size, pinned));
    }
    if (platform::files::Errno changed = platform::files::change_mode(file, 0755); changed != 0) {
      return base::fail(fmt::format("couldn't mark {} executable: {}", name, base::system_error_text(changed)));
    }
  }
  // Written last, so release.json appears only in a folder whose two files have passed the checks.
  base::OrderedJson record = base::OrderedJson::object();
  record["version"] = pin.version;
  if (auto recorded =
          platform::files::write_atomic(next / "release.json", record.dump(2), platform::files::kWritePrefix);
      !recorded) {
    return base::fail(fmt::format("couldn't record the release: {}", recorded.error()));
  }
  return {};
}

// "next" becomes "current"; the former "current" is kept as "previous" only
// while the switch is under way.
base::Status switch_release(const fs::path& runtime, const fs::path& next, const fs::path& current) {
  const fs::path previous = runtime / "previous";
  // A "previous" left behind would make the rename below fail, as a folder cannot be renamed onto
  // one that is not empty.
  remove_tree(previous);
  std::error_code ec;
  // Looks at the entry itself, so even a dangling link named "current" is moved aside.
  const fs::file_type found = platform::files::symlink_status(current, ec).type();
  const bool had_current = found != fs::file_type::none && found != fs::file_type::not_found;
  if (had_current) {
    platform::files::rename(current, previous, ec);
    if (ec) return base::fail(fmt::format("couldn't retire the previous runtime: {}", base::system_error_text(ec)));
  }
  platform::files::rename(next, current, ec);
  if (ec) {
    // The cause is saved before the old release is moved back, so the sentence tells why the
    // activation failed, not how the way back went.
    std::string cause = base::system_error_text(ec);
    if (had_current) {
      std::error_code ignored;
      platform::files::rename(previous, current, ignored);
    }
    return base::fail(fmt::format("couldn't activate the runtime: {}", cause));
  }
  remove_tree(previous);
  return {};
}

}  // namespace

base::Result<RuntimeStatus> install(const InstallServices& services) {
  if (!services.pin) return base::fail(kNoRuntimeForPlatform);
  const ReleasePin& pin = *services.pin;
  auto runtime = runtime_dir();
  if (!runtime) return std::unexpected(runtime.error());
  std::error_code ec;
  platform::files::create_directories(*runtime, ec);
  std::error_code unknown;
  if (ec || !platform::files::is_directory(*runtime, unknown)) {
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    return base::fail(fmt::format("create {}: {}", runtime->string(), base::system_error_text(ec)));
  }
  // Held until install returns. clean_up is declared later and so destroyed earlier, which means
  // the temporary files go while the lock still keeps other installs out.
  auto lock = take_install_lock(*runtime);
  if (!lock) return std::unexpected(lock.error());

  const fs::path archive = *runtime / (pin.version + ".zip");
  const fs::path next = *runtime / "next";
  const fs::path current = *runtime / "current";
  // Clears what an install that was cut off may have left, since prepare_next needs the name to be
  // free.
  remove_tree(next);
  // Whatever happens from here on, neither the archive nor "next" outlives
  // the install.
  struct CleanUp {
    const fs::path& archive;
    const fs::path& next;
    ~CleanUp() {
      std::error_code ignored;
      platform::files::remove(archive, ignored);
      // After a successful switch "next" has become "current", so there is nothing left under this
      // name to remove.
      remove_tree(next);
    }
  } clean_up{archive, next};

  if (auto fetched = download(services, pin, archive); !fetched) return std::unexpected(fetched.error());
  if (auto checked = check_digest(pin, archive); !checked) return std::unexpected(checked.error());
  if (auto prepared = prepare_next(pin, archive, next); !prepared) return std::unexpected(prepared.error());
  if (auto switched = switch_release(*runtime, next, current); !switched) return std::unexpected(switched.error());
  return status();
}

base::Result<RuntimeStatus> install() {
  auto pin = build_release_pin();
  if (!pin) return std::unexpected(pin.error());
  InstallServices services;
  // The pin may be absent even without an error; install(services) then answers with
  // kNoRuntimeForPlatform.
  services.pin = std::move(*pin);
  return install(services);
}

base::Result<RuntimeStatus> remove_runtime() {
  auto runtime = runtime_dir();
  if (!runtime) return std::unexpected(runtime.error());
  std::error_code ec;
  // Without a data folder there is no runtime, and no lock to take.
  if (platform::files::is_directory(runtime->parent_path(), ec)) {
    // The lock lives in this block and is released before status() is called.
    auto lock = take_install_lock(*runtime);
    if (!lock) return std::unexpected(lock.error());
    // A runtime that is already gone is no failure: removing twice ends in the same status answer.
    if (platform::files::exists(*runtime, ec)) {
      platform::files::remove_all(*runtime, ec);
      if (ec) return base::fail(fmt::format("couldn't remove the runtime: {}", base::system_error_text(ec)));
    }
  }
  return status();
}

}  // namespace agents::antigravity
