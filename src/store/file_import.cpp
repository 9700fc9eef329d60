// Files the user dropped on a window or picked, copied into the storage lane.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/sys_error.h"
#include "base/unicode.h"
#include "platform/atomic_write.h"
#include "platform/descriptor_calls.h"
#include "store/managed_files.h"
#include "store/import_authorizations.h"
#include "store/item_files_internal.h"
#include "store/paths.h"
#include "store/titles.h"

namespace store {
namespace fs = std::filesystem;

namespace {

constexpr int kMaxNameRaces = 100;

// The vault's name for an imported file: the slug of its stem and its
// extension in lower case ("Q3 Report.PDF" becomes "q3-report.pdf").
std::string import_name(std::string_view source_name) {
  auto extension = name_extension(source_name);
  std::string_view stem = extension ? source_name.substr(0, source_name.size() - extension->size() - 1) : source_name;
  std::string name = title_slug(stem);
  if (extension) name += "." + base::to_lower(*extension);
  return name;
}

// Copies the open source into a file created exclusively as `name` in the
// open folder; the partial copy is removed on failure. Answers 0 or the
// errno; EEXIST when something took the name first.
int copy_into_new_file(int source_fd, int folder, const std::string& name) {
  int fd = platform::files::open_name(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int error = 0;
  std::string buffer(1 << 16, '\0');
  if (platform::files::seek_fd(source_fd, 0, SEEK_SET) < 0) error = errno;
  while (error == 0) {
    ssize_t got = platform::files::read_into(source_fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = errno;
      break;
    }
    if (got == 0) break;
    std::string_view rest(buffer.data(), static_cast<std::size_t>(got));
    while (!rest.empty() && error == 0) {
      ssize_t written = platform::files::write_from(fd, rest.data(), rest.size());
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) {
        error = errno;
        break;
      }
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
  }
  if (error == 0) error = platform::files::sync_descriptor(fd);
  if (platform::files::close_fd(fd) != 0 && error == 0) error = errno;
  if (error != 0) platform::files::unlink_name(folder, name.c_str(), 0);
  return error;
}

// The source's name, when it can be shown and turned into a vault name.
base::Result<std::string> readable_source_name(const fs::path& source) {
  std::string source_name = source.filename().string();
  if (source_name.empty() || source_name == "." || source_name == ".." || !base::is_valid_utf8(source_name)) {
    return base::fail("the dropped file has no readable name");
  }
  return source_name;
}

}  // namespace

base::Result<std::string> ManagedFiles::import_file(ImportAuthorizations& grants, const fs::path& source) {
  if (auto open = item_files::store_check(store_); !open) return base::fail(std::move(open.error()));
  if (auto named = readable_source_name(source); !named) return base::fail(std::move(named.error()));
  // Only a file the user handed over moments ago may come in; the grant is
  // used up here, whoever the caller is.
  auto granted = grants.use(source);
  if (!granted) return base::fail(std::move(granted.error()));
  return import_file(*granted);
}

base::Result<std::string> ManagedFiles::import_file(const UsedImportGrant& grant) {
  if (auto open = item_files::store_check(store_); !open) return base::fail(std::move(open.error()));
  const fs::path& source = grant.path();
  auto source_name = readable_source_name(source);
  if (!source_name) return base::fail(std::move(source_name.error()));
  std::string name = import_name(*source_name);

  std::string_view folder = store_.unrestricted() ? "Storage" : "storage";
  auto folder_place = resolve_in_root(store_.root(), folder);
  if (!folder_place) return base::fail(std::move(folder_place.error()));
  if (auto made = platform::files::create_folders(*folder_place); !made)
    return base::fail(base::system_error_text(made.error()));
  // The copy is named and made in the folder as found now, held open, so a
  // link swapped in for the folder's name cannot take it elsewhere.
  auto folder_fd = item_files::hold_folder(*folder_place);
  if (!folder_fd) return base::fail(base::system_error_text(folder_fd.error()));

  std::string source_text = source.string();
  // The granted file itself, not whatever a link put in its place since. It
  // lies outside the vault, where the user picked it: opened by its path.
  int source_fd = platform::files::open_path_raw(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (source_fd < 0) return base::fail(fmt::format("import {}: {}", source_text, base::system_error_text(errno)));
  struct stat info {};
  if (platform::files::stat_fd(source_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    int error = errno;
    platform::files::close_fd(source_fd);
    return base::fail(fmt::format("import {}: {}", source_text,
                                  S_ISREG(info.st_mode) ? base::system_error_text(error) : "not a regular file"));
  }

  base::Result<std::string> result = base::fail(fmt::format("import {}: {}", source_text, base::system_error_text(EEXIST)));
  for (int attempt = 0; attempt < kMaxNameRaces; ++attempt) {
    std::string file_name = item_files::free_name_in(folder_fd->get(), name);
    int error = copy_into_new_file(source_fd, folder_fd->get(), file_name);
    if (error == EEXIST) continue;
    if (error != 0) {
      result = base::fail(fmt::format("import {}: {}", source_text, base::system_error_text(error)));
    } else {
      result = item_files::join_rel(folder, file_name);
    }
    break;
  }
  platform::files::close_fd(source_fd);
  return result;
}

}  // namespace store
