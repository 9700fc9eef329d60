/*
 * Works out names for vault items and places files under names that are free. Placement is a loop:
 * probe the folder for an unused name, then write or rename with a call that refuses an existing
 * target, and probe again if the name was taken in between. The probe alone therefore promises
 * nothing; the final no-replace step decides. Folders are held by descriptor during a probe.
 */
#include "store/item_files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/sys_error.h"
#include "base/unicode.h"
#include "platform/beneath_statx.h"
#include "platform/atomic_write.h"
#include "platform/descriptor_calls.h"
#include "store/corpus_store.h"
#include "store/item_files_internal.h"
#include "store/paths.h"
#include "store/stamps.h"

namespace store {
namespace fs = std::filesystem;

// A leading dot does not start an extension: ".env" gives none, while "plan." gives an empty one.
std::optional<std::string_view> name_extension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::string_view rel_file_name(std::string_view rel) {
  std::size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? rel : rel.substr(slash + 1);
}

base::Result<std::string> clean_board_name(std::string_view name) {
  std::string_view trimmed = base::trim(name);
  while (trimmed.ends_with(kBoardSuffix)) trimmed.remove_suffix(kBoardSuffix.size());
  std::string cleaned(base::trim(trimmed));
  for (char& c : cleaned) {
    // Separators become dashes so that the name stays a single path component: "a/b" turns into
    // "a-b".
    if (c == '/' || c == '\\') c = '-';
  }
  cleaned = std::string(base::trim(cleaned));
  if (cleaned.empty()) return base::fail("a board needs a name");
  return cleaned;
}

base::Result<std::string> converted_document_name(const fs::path& source) {
  std::string name = source.filename().string();
  auto extension = name_extension(name);
  if (!extension || extension->empty() || !base::is_valid_utf8(*extension)) {
    return base::fail("this file has no supported document extension");
  }
  std::string lower = base::ascii_lower(*extension);
  if (lower != "doc" && lower != "rtf" && lower != "odt" && lower != "pdf") {
    return base::fail(fmt::format(".{} has no faithful local DOCX conversion path", lower));
  }
  // The extra 1 drops the dot: "report.pdf" has 10 characters, less 3 and 1 leaves the 6 of
  // "report".
  std::string_view stem = std::string_view(name).substr(0, name.size() - extension->size() - 1);
  // A stem that is not UTF-8 is replaced, whereas an extension that is not UTF-8 has already been
  // refused above.
  if (stem.empty() || !base::is_valid_utf8(stem)) stem = "converted";
  return fmt::format("{}.docx", stem);
}

namespace item_files {
namespace {

// A bound on the names tried when other programs keep taking them first.
constexpr int kMaxPlacementAttempts = 1000;

}  // namespace

std::optional<std::string> lower_extension(std::string_view rel) {
  auto extension = name_extension(rel_file_name(rel));
  if (!extension) return std::nullopt;
  return base::ascii_lower(*extension);
}

std::string join_rel(std::string_view folder, std::string_view name) {
  return folder.empty() ? std::string(name) : fmt::format("{}/{}", folder, name);
}

// Out of range is tested first, so a store that is also read-only answers with the out-of-range
// refusal.
base::Status store_check(const CorpusStore& store) {
  if (store.out_of_range()) return base::fail(std::string(kOutOfRangeRefusal));
  if (store.read_only()) return base::fail(std::string(kReadOnlyRefusal));
  return {};
}

std::expected<platform::files::UniqueFd, platform::files::Errno> hold_folder(
    const platform::files::BeneathPath& folder) {
  // The root is reopened as "." to get a descriptor of its own, which the caller can close without
  // touching the one the root handle keeps.
  if (folder.is_root()) {
    int fd = platform::files::open_name(folder.root().fd(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    return platform::files::UniqueFd(fd);
  }
  return platform::files::open_at(folder, O_PATH | O_DIRECTORY);
}

// Tries the name itself, then numbers from 2 placed before the last extension: "plan.md",
// "plan-2.md", "plan-3.md". A name without an extension, or with only a leading dot, gets the
// number at its end, as in ".env-2". A negative descriptor answers the name unchanged.
std::string free_name_in(int folder_fd, std::string_view name) {
  std::size_t dot = name.rfind('.');
  bool split = dot != std::string_view::npos && dot > 0;
  std::string_view stem = split ? name.substr(0, dot) : name;
  std::string candidate(name);
  for (std::uint64_t counter = 2;; ++counter) {
    struct stat info;
    // Links are not followed, so a dangling link still counts as a taken name. Any stat failure
    // ends the search, which is why callers need a final step that refuses to replace.
    if (folder_fd < 0 || platform::files::stat_name(folder_fd, candidate.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
      return candidate;
    candidate = split ? fmt::format("{}-{}.{}", stem, counter, name.substr(dot + 1)) : fmt::format("{}-{}", stem, counter);
  }
}

std::string free_rel(const platform::files::RootDir& root, std::string_view folder, std::string_view name) {
  // The descriptor stays -1 when the folder cannot be resolved or opened, a folder not yet made
  // included, and the plain name is then answered. The owner is declared outside the inner blocks
  // so that the descriptor is still open for the probe.
  int fd = -1;
  platform::files::UniqueFd held;
  if (auto place = platform::files::BeneathPath::from_relative(root, folder)) {
    if (auto opened = hold_folder(*place)) {
      held = std::move(*opened);
      fd = held.get();
    }
  }
  return join_rel(folder, free_name_in(fd, name));
}

base::Result<std::string> write_to_free_name(
    const platform::files::RootDir& root, std::string_view folder, std::string_view name, std::string_view bytes,
    const std::function<base::Status(const std::string& rel, const platform::files::BeneathPath& place)>& prepare) {
  std::string candidate;
  for (int attempt = 0; attempt < kMaxPlacementAttempts; ++attempt) {
    candidate = free_rel(root, folder, name);
    auto place = resolve_in_root(root, candidate);
    if (!place) return base::fail(std::move(place.error()));
    // Runs before each write attempt, since a lost race changes the candidate; it can therefore be
    // called several times, with different places, for one file written.
    if (auto ready = prepare(candidate, *place); !ready) return base::fail(std::move(ready.error()));
    auto written = platform::files::write_atomic_new(*place, bytes, platform::files::kWritePrefix);
    if (!written) return base::fail(std::move(written.error()));
    // Any other outcome means the name was taken after the probe, so the next round looks for a
    // new one.
    if (*written == platform::files::RenameOutcome::renamed) return candidate;
  }
  return base::fail(
      fmt::format("rename into {}: {}", (root.path() / candidate).string(), base::system_error_text(EEXIST)));
}

// Renames within the file's own folder; the folder text passed in only builds the answer. The
// source itself counts as taken, so renaming "a.md" to "a.md" ends at "a-2.md".
base::Result<std::string> rename_to_free_name(const CorpusStore& store, const platform::files::BeneathPath& from,
                                              std::string_view folder_rel, std::string_view name) {
  const platform::files::BeneathPath folder = from.parent();
  auto folder_fd = hold_folder(folder);
  if (!folder_fd) return base::fail(base::system_error_text(folder_fd.error()));
  const std::string from_name(from.name());
  for (int attempt = 0; attempt < kMaxPlacementAttempts; ++attempt) {
    std::string candidate = free_name_in(folder_fd->get(), name);
    auto to = folder.child(candidate);
    if (!to) return base::fail(base::system_error_text(EINVAL));
    // Both names are marked before the rename, because the change shows at the old place and the
    // new one, and marking afterwards could come too late. Each attempt marks again as its target
    // differs.
    store.suppress()->mark(from.absolute());
    store.suppress()->mark(to->absolute());
    // Source and target go through the same held descriptor, so the move stays in that folder even
    // if the folder's own path changes meanwhile.
    auto moved = platform::files::rename_noreplace_at(folder_fd->get(), from_name, folder_fd->get(), candidate);
    if (!moved) return base::fail(std::move(moved.error()));
    if (*moved == platform::files::RenameOutcome::renamed) return join_rel(folder_rel, candidate);
  }
  return base::fail(base::system_error_text(EEXIST));
}

// Three results are possible: a descriptor with its details, a stat error alone when the opened
// file could not be examined, or an open error together with either details or a stat error.
OpenedFile open_for_reading(const platform::files::BeneathPath& place) {
  constexpr unsigned kMask = STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME;
  OpenedFile opened;
  // Non-blocking, so a FIFO planted under the name cannot stall the open.
  auto fd = platform::files::open_at(place, O_RDONLY | O_NONBLOCK);
  if (fd) {
    // Asking the descriptor rather than the name ties the details to the very file that will be
    // read, even if the name is replaced meanwhile.
    auto info = platform::files::statx_open(fd->get(), kMask);
    if (!info) {
      opened.stat_error = info.error();
      return opened;
    }
    opened.fd = std::move(*fd);
    opened.info = *info;
    return opened;
  }
  opened.open_error = fd.error();
  // A file that cannot be opened may still be examined by name, so the caller can learn its type,
  // size and times along with the open error.
  auto info = platform::files::statx_at(place, kMask);
  if (!info) {
    opened.stat_error = info.error();
  } else {
    opened.info = *info;
  }
  return opened;
}

}  // namespace item_files
}  // namespace store
