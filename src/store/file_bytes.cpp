// Plain files: creating one from bytes, replacing a file's bytes (with its
// one-time backup), a file's status, and chat images.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include <fmt/format.h>

#include "base/fnv1a.h"
#include "base/sys_error.h"
#include "platform/atomic_write.h"
#include "platform/file_system.h"
#include "platform/descriptor_calls.h"
#include "store/managed_files.h"
#include "store/image_magic.h"
#include "store/item_files_internal.h"
#include "store/store_edit.h"
#include "store/notes.h"
#include "store/paths.h"

namespace store {
namespace fs = std::filesystem;

namespace {

// Sets only how much file_stat reads at a time. The revision does not depend on it, because the
// hash state carries over from one chunk to the next.
constexpr std::size_t kRevisionChunk = 65'536;
// Compared exactly with a lower-cased extension, so entries must be lower case and without the
// dot. A new entry also has to go into the error sentence in create_image_asset, which spells the
// list out by hand, and image_magic_matches has to accept its payloads.
constexpr std::array<std::string_view, 11> kImageExtensions = {"png",  "jpg",  "jpeg", "gif", "webp", "heic",
                                                               "heif", "avif", "bmp",  "tiff", "tif"};

// A failed stat counts as not regular, so the write methods give the same "not a file" answer for
// a missing path and for a folder.
bool is_regular(const platform::files::BeneathPath& place) {
  auto info = platform::files::stat_at(place);
  return info && S_ISREG(info->st_mode);
}

// Keeps `current` as "<file>.bak" beside the file, once: the copy is
// created exclusively and never through a symbolic link, in the file's folder
// as found from the root's handle, so an existing backup (or anything planted
// under its name) is left as it is and nothing outside the folder is written.
base::Status make_backup(const CorpusStore& store, const platform::files::BeneathPath& place, std::string_view rel,
                         std::string_view current) {
  const std::string bak = std::string(place.name()) + ".bak";
  fs::path shown = place.absolute();
  shown += ".bak";
  // Marked before the open, so the mark is already in place when the backup appears. It is set
  // even when an older backup means that nothing gets written.
  store.suppress()->mark(shown);
  auto folder = item_files::hold_folder(place.parent());
  if (!folder) return base::fail(fmt::format("backup {}: {}", rel, base::system_error_text(folder.error())));
  int fd = platform::files::open_name(folder->get(), bak.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                      0666);
  if (fd < 0) {
    // An older backup counts as success and the write goes on. After two backed-up writes, A to B
    // and then B to C, the .bak still holds A.
    if (errno == EEXIST) return {};
    return base::fail(fmt::format("backup {}: {}", rel, base::system_error_text(errno)));
  }
  int error = platform::files::write_all(fd, current);
  // The caller replaces the original only after this function succeeds, so the old bytes are
  // synced first. The first error is the one reported: close runs in either case, but its errno
  // counts only when nothing failed before it.
  if (error == 0) error = platform::files::sync_descriptor(fd);
  if (platform::files::close_fd(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    // A partial backup would pass for a complete one on every later write.
    platform::files::unlink_name(folder->get(), bak.c_str(), 0);
    return base::fail(fmt::format("backup {}: {}", rel, base::system_error_text(error)));
  }
  return {};
}

// Whole milliseconds since 1970, the rest cut off: 12 s and 345'678'901 ns give 12'000 + 345 =
// 12'345. A time before 1970 gives no value.
std::optional<std::int64_t> unix_ms(const struct statx_timestamp& stamp) {
  if (stamp.tv_sec < 0) return std::nullopt;
  return stamp.tv_sec * 1000 + stamp.tv_nsec / 1'000'000;
}

}  // namespace

// An empty folder means the root itself and skips both the folder check and the folder creation.
// The answer is the path write_to_free_name settled on, so callers must use it and not assume the
// name they asked for.
base::Result<std::string> ManagedFiles::new_file_bytes(std::string_view folder, std::string_view name,
                                                       std::string_view bytes) {
  if (!folder.empty()) {
    if (auto valid = validate_folder_rel(folder); !valid) return base::fail(std::move(valid.error()));
  }
  if (auto valid = validate_folder_name(name); !valid) return base::fail(std::move(valid.error()));
  auto root = platform::files::RootDir::open(store_.root());
  if (!root) return base::fail(std::move(root.error()));
  return item_files::write_to_free_name(
      *root, folder, name, bytes,
      [&](const std::string& rel, const platform::files::BeneathPath& place) -> base::Status {
        // Asked about the candidate path before any folder is made, so a refusal here leaves no
        // empty folder behind.
        if (auto writable = store_.ensure_writable(rel); !writable) return writable;
        if (!folder.empty()) {
          if (auto made = platform::files::create_folders(place.parent()); !made) {
            return base::fail(fmt::format("create folder {}: {}", folder, base::system_error_text(made.error())));
          }
        }
        store_.suppress()->mark(place.absolute());
        return {};
      });
}

// Replaces the bytes of an existing regular file whatever its present revision;
// write_file_bytes_if_revision is the guarded form. A missing path ends at the is_regular check,
// so no new file comes from here.
base::Status ManagedFiles::write_file_bytes(std::string_view rel, std::string_view bytes, bool backup) {
  if (auto valid = validate_folder_rel(rel); !valid) return valid;
  auto place = resolve_in_root(store_.root(), rel);
  if (!place) return base::fail(std::move(place.error()));
  // Documents that storage_document_editable accepts skip ensure_writable. The guarded write and
  // the writable flag in file_stat follow the same rule, so the three have to change together.
  if (!storage_document_editable(rel)) {
    if (auto writable = store_.ensure_writable(rel); !writable) return writable;
  }
  if (!is_regular(*place)) return base::fail(fmt::format("not a file: {}", rel));
  // The current bytes are needed only for the backup.
  ReadStep read;
  if (backup) {
    read = read_bytes([&](const std::error_code& error) {
      return fmt::format("backup {}: {}", rel, base::system_error_text(error));
    });
  }
  auto apply = [&](Found& current) -> base::Outcome<Change> {
    if (backup) {
      // Runs inside the edit, so a failed backup stops the replacement. `current` is dereferenced
      // only when backup is set, which is also the only case in which a read step was supplied
      // above.
      if (auto kept = make_backup(store_, *place, rel, *current); !kept) return base::fail(std::move(kept.error()));
    }
    return Change::replace(std::string(bytes));
  };
  return edit_status(edit_file(store_, *place, {.read = std::move(read), .apply = apply, .suppress = true}));
}

// The read step is supplied even without a backup, because the expected revision has to be
// compared with what the file holds now. On success the caller gets a revision back instead of a
// bare status.
base::Result<std::string> ManagedFiles::write_file_bytes_if_revision(std::string_view rel, std::string_view bytes,
                                                                     bool backup, std::string_view expected_revision) {
  if (auto valid = validate_folder_rel(rel); !valid) return base::fail(std::move(valid.error()));
  auto place = resolve_in_root(store_.root(), rel);
  if (!place) return base::fail(std::move(place.error()));
  if (!is_regular(*place)) return base::fail(fmt::format("not a file: {}", rel));
  // The revision check and the replacement happen under the file's lock, so
  // another guarded writer cannot slip in between them.
  auto apply = [&](Found& current) -> base::Outcome<Change> {
    if (!storage_document_editable(rel)) {
      // Comes before the backup, so a path that may not be written does not get a .bak either.
      if (auto writable = store_.ensure_writable(rel); !writable) return base::fail(std::move(writable.error()));
    }
    if (backup) {
      if (auto kept = make_backup(store_, *place, rel, *current); !kept) return base::fail(std::move(kept.error()));
    }
    return Change::replace(std::string(bytes));
  };
  auto edited = edit_file(store_, *place,
                          {.read = read_bytes([&](const std::error_code& error) {
                             return fmt::format("read {}: {}", rel, base::system_error_text(error));
                           }),
                           .expected_revision = std::string(expected_revision),
                           .apply = apply,
                           .suppress = true});
  if (!edited) return base::fail(std::move(edited.error().sentence));
  // Dereferenced without a check: this relies on edit_file filling in the revision for every
  // successful edit that was given an expected one.
  return std::move(*edited->revision);
}

base::Result<FileStat> ManagedFiles::file_stat(std::string_view rel) const {
  if (auto valid = validate_folder_rel(rel); !valid) return base::fail(std::move(valid.error()));
  auto place = resolve_in_root(store_.root(), rel);
  if (!place) return base::fail(std::move(place.error()));
  // One descriptor for the type, the size and the revision: they describe
  // one file.
  auto file = item_files::open_for_reading(*place);
  if (file.stat_error != 0) return base::fail(fmt::format("stat {}: {}", rel, base::system_error_text(file.stat_error)));
  const struct statx& info = file.info;
  // Judged before open_error is looked at, so a folder is reported as "not a file" even when
  // opening it failed too.
  if (!S_ISREG(info.stx_mode)) return base::fail(fmt::format("not a file: {}", rel));

  FileStat stat;
  stat.lifecycle_reason = ConstNotes(store_).file_lifecycle_block(rel);
  stat.lifecycle_mutable = !stat.lifecycle_reason;

  if (file.open_error != 0) {
    return base::fail(fmt::format("open {} for revision: {}", rel, base::system_error_text(file.open_error)));
  }
  std::uint64_t hash = base::kFnv1a64Offset;
  std::string chunk(kRevisionChunk, '\0');
  for (;;) {
    // A 150'000-byte file read in full chunks arrives as 65'536, 65'536 and 18'928 bytes, then 0
    // ends the loop. Short reads do no harm, since only the `got` bytes are hashed. An empty file
    // keeps the starting offset as its hash.
    ssize_t got = platform::files::read_into(file.fd.get(), chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return base::fail(fmt::format("read {} for revision: {}", rel, base::system_error_text(errno)));
    if (got == 0) break;
    hash = base::fnv1a64_update(hash, std::string_view(chunk.data(), static_cast<std::size_t>(got)));
  }
  stat.revision = "fnv1a64:" + base::hex16(hash);

  stat.writable = store_.ensure_writable(rel).has_value() || storage_document_editable(rel);
  stat.len = info.stx_size;
  // The mask tells which times the filesystem really supplied. Not every one records a creation
  // time, and without the bit the field must not be read as a date.
  if (info.stx_mask & STATX_BTIME) stat.created_ms = unix_ms(info.stx_btime);
  if (info.stx_mask & STATX_MTIME) stat.modified_ms = unix_ms(info.stx_mtime);
  return stat;
}

// The checks run from the store to the name to the payload, and nothing touches the disk until all
// have passed. The extension is settled before the magic check, which needs it to know what the
// bytes should look like.
base::Result<std::string> ManagedFiles::create_image_asset(std::string_view name, std::string_view bytes) {
  if (auto open = item_files::store_check(store_); !open) return base::fail(std::move(open.error()));
  if (auto valid = validate_folder_name(name); !valid) return base::fail(std::move(valid.error()));
  if (bytes.empty()) return base::fail("image payload is empty");
  auto extension = item_files::lower_extension(name);
  bool listed = false;
  for (std::string_view allowed : kImageExtensions) listed = listed || (extension && *extension == allowed);
  if (!listed) return base::fail("chat images must use one of: png, jpg, jpeg, gif, webp, heic, heif, avif, bmp, tiff, tif");
  if (!image_magic_matches(*extension, bytes)) {
    return base::fail(fmt::format("image payload does not match its .{} filename", *extension));
  }
  std::string_view folder = store_.unrestricted() ? "Storage" : "storage/images";
  auto root = platform::files::RootDir::open(store_.root());
  if (!root) return base::fail(std::move(root.error()));
  return item_files::write_to_free_name(
      *root, folder, name, bytes, [&](const std::string&, const platform::files::BeneathPath& place) -> base::Status {
        // The image folder is made on demand, so the first image in a fresh root needs no setup.
        if (auto made = platform::files::create_folders(place.parent()); !made) {
          return base::fail(fmt::format("create {}: {}", folder, base::system_error_text(made.error())));
        }
        store_.suppress()->mark(place.absolute());
        return {};
      });
}

}  // namespace store
