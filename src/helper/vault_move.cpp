// Moving one file inside the served vault without ever replacing another.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fmt/core.h>

#include "base/sys_error.h"
#include "base/json.h"
#include "base/unicode.h"
#include "helper/vault_write.h"
#include "platform/atomic_write.h"
#include "platform/file_system.h"
#include "platform/lock_file.h"
#include "platform/descriptor_calls.h"
#include "platform/path_ops.h"

namespace helper {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kCopyChunk = 8192;

// Inode numbers repeat from one file system to another, so the device has to match as well.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The conflict code is what vault_move turns into a 409; its other move errors become a 500.
base::Error already_exists(const platform::files::BeneathPath& target) {
  return base::Error(base::ErrorCode::conflict, fmt::format("already exists: {}", target.absolute().string()));
}

// One file's folder, opened from the root's handle, and the file's name in it.
struct InFolder {
  // Stays open for the whole move, so later steps work in this very folder even if its path is
  // renamed meanwhile.
  platform::files::UniqueFd folder;
  std::string name;
};

std::expected<InFolder, platform::files::Errno> open_in_folder(const platform::files::BeneathPath& place) {
  // The root has no name in a folder above it that could be renamed, so it is refused before
  // parent() is used.
  if (place.is_root()) return std::unexpected(EBUSY);
  auto folder = platform::files::open_folder(place.parent());
  if (!folder) return std::unexpected(folder.error());
  return InFolder{std::move(*folder), std::string(place.name())};
}

// Copies the source into a temporary sibling of the target and moves it in
// only while the target name is free; the temporary file never outlives a
// failure.
base::Outcome<void> copy_into_place(const InFolder& source, const InFolder& target,
                                    const platform::files::BeneathPath& shown) {
  // O_NOFOLLOW refuses a link standing at the name, and O_NONBLOCK keeps a named pipe from holding
  // up the open.
  int in_fd = platform::files::open_name(source.folder.get(), source.name.c_str(),
                                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in_fd < 0) return base::fail(base::system_error_text(errno));
  platform::files::UniqueFd in(in_fd);
  struct stat info {};
  // The copy takes over the source's permission bits, so a 0644 file stays 0644; if they cannot be
  // read it is owner-only.
  mode_t mode = 0600;
  if (platform::files::stat_fd(in.get(), &info) == 0) mode = info.st_mode & 0777;

  // Made in the target's own folder, so the last step is a rename within one folder and does not
  // cross volumes.
  auto temp = platform::files::create_temp_in(target.folder.get(), platform::files::kWritePrefix);
  if (!temp) {
    return base::fail(fmt::format("temp file in {}: {}", shown.parent().absolute().string(),
                                  base::system_error_text(temp.error())));
  }
  int out = temp->fd.get();
  // Callers turn errno into an error before this runs, so the unlink cannot overwrite the cause
  // being reported.
  auto abandon = [&](base::Error error) {
    platform::files::unlink_name(target.folder.get(), temp->name.c_str(), 0);
    return std::unexpected(std::move(error));
  };
  char buffer[kCopyChunk];
  // A regular file of 20000 bytes is typically copied as 8192, 8192 and 3616 bytes, and a read of
  // 0 then ends the loop. A read interrupted by a signal is repeated.
  while (true) {
    ssize_t n = platform::files::read_into(in.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(base::system_error_text(errno));
    }
    if (n == 0) break;
    if (int error = platform::files::write_all(out, std::string_view(buffer, static_cast<std::size_t>(n)));
        error != 0) {
      return abandon(base::system_error_text(error));
    }
  }
  (void)platform::files::change_mode(out, mode);
  // Synced before the rename, so a failure to store the contents is noticed while the target name
  // is still untouched and the source still exists.
  if (int error = platform::files::sync_descriptor(out); error != 0) return abandon(base::system_error_text(error));
  // The temporary file stays open (and so locked against the sweep of
  // abandoned temporaries) until it has its name.
  auto moved = platform::files::rename_noreplace_at(target.folder.get(), temp->name, target.folder.get(), target.name);
  if (!moved) return abandon(moved.error());
  // Another process may have taken the name during the copy; its file stays and the copy is
  // dropped.
  if (*moved == platform::files::RenameOutcome::target_exists) return abandon(already_exists(shown));
  return {};
}

}  // namespace

// Holds the source's lock until it returns and opens both folders before changing anything. A
// case-only change is settled by a rename alone, while another move may fall back to copy and
// removal. The parent folders must already exist, since none are made here.
base::Outcome<void> move_vault_entry(const platform::files::BeneathPath& source,
                                     const platform::files::BeneathPath& target, bool case_only,
                                     const VaultPath& source_components) {
  auto lock = platform::files::acquire_file_lock(source);
  if (!lock) return base::fail(lock.error());
  std::string shown = join_vault_path(source_components);
  auto rename_failed = [&](std::string_view error) {
    return base::fail(fmt::format("couldn't rename {}: {}", shown, error));
  };

  auto from = open_in_folder(source);
  if (!from) {
    std::string error = base::system_error_text(from.error());
    return case_only ? rename_failed(error) : base::fail(std::move(error));
  }
  auto to = open_in_folder(target);
  if (!to) {
    std::string error = base::system_error_text(to.error());
    if (case_only) return rename_failed(error);
    return base::fail(fmt::format("temp file in {}: {}", target.parent().absolute().string(), error));
  }

  if (case_only) {
    // On a case-insensitive volume the new spelling names the source itself
    // and only a plain rename can change it; on a case-sensitive one it may
    // name a different file, which must never be replaced.
    struct stat a {};
    // The entries themselves are compared, not what a link points to. For "Notes.md" to "notes.md"
    // on a case-insensitive volume both lookups give the same inode, so the plain rename is used;
    // if the second lookup finds nothing, the no-replace rename below is.
    struct stat b {};
    bool in_place = platform::files::stat_name(from->folder.get(), from->name.c_str(), &a, AT_SYMLINK_NOFOLLOW) == 0 &&
                    platform::files::stat_name(to->folder.get(), to->name.c_str(), &b, AT_SYMLINK_NOFOLLOW) == 0 &&
                    same_file(a, b);
    if (in_place) {
      if (platform::files::rename_name(from->folder.get(), from->name.c_str(), to->folder.get(), to->name.c_str()) !=
          0) {
        return rename_failed(base::system_error_text(errno));
      }
      return {};
    }
    // There is no fallback to copying here, so a failed rename is final.
    auto moved = platform::files::rename_noreplace_at(from->folder.get(), from->name, to->folder.get(), to->name);
    if (!moved) return rename_failed(moved.error());
    if (*moved == platform::files::RenameOutcome::target_exists) return std::unexpected(already_exists(target));
    return {};
  }

  // One atomic step that refuses an existing target; across volumes (or
  // where the rename is refused otherwise) a no-clobber copy and removal.
  auto moved = platform::files::rename_noreplace_at(from->folder.get(), from->name, to->folder.get(), to->name);
  // Only a failed rename goes on to the copy; a taken target has its own answer and must not reach
  // it.
  if (moved && *moved == platform::files::RenameOutcome::renamed) return {};
  if (moved && *moved == platform::files::RenameOutcome::target_exists) return std::unexpected(already_exists(target));
  if (auto copied = copy_into_place(*from, *to, target); !copied) return copied;
  // The source goes only after the complete copy has the target name. If the removal fails, both
  // files exist and the caller gets an error.
  if (platform::files::unlink_name(from->folder.get(), from->name.c_str(), 0) != 0) {
    return base::fail(fmt::format("couldn't remove {}: {}", shown, base::system_error_text(errno)));
  }
  return {};
}

// The form for callers that hold plain paths: it turns each into a place beneath a handle and
// hands over to the overload above.
base::Outcome<void> move_vault_entry(const fs::path& source, const fs::path& target, bool case_only,
                                     const VaultPath& source_components) {
  // The file's own folder serves as the root, so "/notes/a/b.md" opens "/notes/a" and names "b.md"
  // in it. A path without a usable file name is refused.
  auto place = [](const fs::path& file) -> base::Result<platform::files::BeneathPath> {
    auto folder = platform::files::RootDir::open(file.parent_path());
    if (!folder) return base::fail(std::move(folder.error()));
    auto named = platform::files::BeneathPath::from_relative(*folder, file.filename().string());
    if (!named || named->is_root()) {
      return base::fail(fmt::format("no parent folder for {}", file.string()));
    }
    return std::move(*named);
  };
  auto from = place(source);
  if (!from) return base::fail(std::move(from.error()));
  auto to = place(target);
  if (!to) return base::fail(std::move(to.error()));
  return move_vault_entry(*from, *to, case_only, source_components);
}

// Checks that need no file access come first, then the source, then the target, and only after
// those is anything changed. Success is a JSON null.
RpcResult vault_move(const fs::path& root, const VaultPath& from, const VaultPath& to) {
  if (auto allowed = vault_path_policy(from); !allowed) return std::unexpected(allowed.error());
  if (auto allowed = vault_path_policy(to); !allowed) return std::unexpected(allowed.error());
  if (to.empty()) return rpc_fail(400, "a file needs a name");
  // Compared as parsed components, so "./a.md" and "a.md" are the same path. This answers before
  // the source is looked up, and after the policy, so a forbidden path is refused even when
  // nothing would move.
  if (from == to) return base::Json(nullptr);

  auto handle = open_vault_root(root);
  if (!handle) return std::unexpected(handle.error());
  auto source = resolve_vault_path(*handle, from);
  if (!source) return std::unexpected(source.error());
  std::string from_text = join_vault_path(from);
  auto source_info = platform::files::stat_at(*source);
  // Only regular files can be moved; a folder gets the same 404 as a missing name.
  if (!source_info || !S_ISREG(source_info->st_mode)) {
    return rpc_fail(404, fmt::format("no such file: {}", from_text));
  }
  auto target = resolve_vault_path(*handle, to);
  if (!target) return std::unexpected(target.error());

  std::string to_text = join_vault_path(to);
  // "Notes.md" to "notes.md" qualifies, with 8 bytes on each side. The whole path is compared, so
  // a change of case in a folder's name counts too.
  bool case_only = from_text.size() == to_text.size() && base::ascii_iequals(from_text, to_text);
  // This look gives an early 409 before folders are made. A target that appears later is caught by
  // the no-replace rename in move_vault_entry.
  if (auto target_info = platform::files::stat_at(*target)) {
    // Only the source itself, seen through another spelling on a
    // case-insensitive volume, may stand at the target.
    if (!case_only || !same_file(*source_info, *target_info)) {
      return rpc_fail(409, fmt::format("{} already exists", to_text));
    }
  }
  // Left until the checks have passed, so a move refused by them leaves no new folders behind.
  // Folders made here stay if the move itself then fails.
  if (auto made = ensure_parent_dirs(*handle, to); !made) return std::unexpected(made.error());
  if (auto moved = move_vault_entry(*source, *target, case_only, from); !moved) {
    std::uint16_t status = moved.error().code == base::ErrorCode::conflict ? 409 : 500;
    return rpc_fail(status, std::move(moved.error().sentence));
  }
  return base::Json(nullptr);
}

}  // namespace helper
