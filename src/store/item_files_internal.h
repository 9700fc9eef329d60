#pragma once
// Steps shared by the store's writers of files that are not notes: boards,
// stored files, images, imports, the journal and the Main and views files.
// Not part of the store's interface.
//
// Every place is a platform::files::BeneathPath, found again from the vault root's
// handle when it is used, so a folder swapped for a link after the path was
// checked cannot carry a read or a write outside the vault.
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/clock.h"
#include "base/result.h"
#include "platform/beneath.h"

namespace store {
class CorpusStore;
}

namespace store::item_files {

// The lower-cased extension of the path's file name, or none.
std::optional<std::string> lower_extension(std::string_view rel);

// "folder/name", or the bare name for the root.
std::string join_rel(std::string_view folder, std::string_view name);

// Refuses writes to an out-of-range or read-only store.
base::Status store_check(const CorpusStore& store);

// The folder held open for *at calls on the names in it, found from the
// root's handle without following a link. Opened as O_PATH, so it needs only
// the search permission that the same calls on a path would need.
std::expected<platform::files::UniqueFd, platform::files::Errno> hold_folder(
    const platform::files::BeneathPath& folder);

// The first free name for a file named `name` in the open folder: the name,
// then "stem-2.ext", "stem-3.ext" and so on ("stem-2" without an extension).
// A name is free when nothing, not even a link, has it. A folder that could
// not be opened (fd < 0) has every name free.
std::string free_name_in(int folder_fd, std::string_view name);

// The same as a vault-relative path in `folder` (empty for the root).
std::string free_rel(const platform::files::RootDir& root, std::string_view folder, std::string_view name);

// Writes `bytes` as a new file under the first free name for `name` in
// `folder`, and when another program takes that name first, under the next
// free one: a file is never replaced. Each candidate is resolved with
// resolve_in_root (its refusals pass through), then `prepare` runs for it
// (write guards, folder creation, suppress marks; its error stops the
// placement). Write errors are those of platform::files::write_atomic_new. Answers the
// vault-relative path written.
base::Result<std::string> write_to_free_name(
    const platform::files::RootDir& root, std::string_view folder, std::string_view name, std::string_view bytes,
    const std::function<base::Status(const std::string& rel, const platform::files::BeneathPath& place)>& prepare);

// Moves `from` to the first free name for `name` in its own folder (whose
// vault-relative path, as the caller names it, is `folder_rel`) without ever
// replacing what is there: a name taken meanwhile moves on to the next
// counter. The folder is held open from the start, so the file moved is the
// file found. Marks both paths first. Answers the new path, or the system's
// error text alone.
base::Result<std::string> rename_to_free_name(const CorpusStore& store, const platform::files::BeneathPath& from,
                                              std::string_view folder_rel, std::string_view name);

// A file opened for reading, with what it is (type, size and times, from the
// descriptor itself). When it cannot be opened, `info` comes from the place
// instead and `open_error` says why; when not even that can be inspected,
// `stat_error` does.
struct OpenedFile {
  platform::files::UniqueFd fd;
  struct statx info {};
  int open_error = 0;
  int stat_error = 0;
  bool is_regular() const { return stat_error == 0 && S_ISREG(info.stx_mode); }
};
OpenedFile open_for_reading(const platform::files::BeneathPath& place);


}  // namespace store::item_files
