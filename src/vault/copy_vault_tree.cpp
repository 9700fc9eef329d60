/*
 * Copies a vault tree in three steps built on one plan: plan_copy walks the source and records its
 * folders and regular files, check_room measures that plan against the free space, and run_copy
 * recreates it folder by folder. Places are given as paths relative to two open root handles, so
 * the same rel names a folder on both sides. What run_copy makes is recorded in CreatedEntries as
 * it appears, and copy_vault_tree undoes that record when the copy fails.
 */
#include "vault/copy_vault_tree.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/sys_error.h"
#include "base/unicode.h"
#include "platform/beneath.h"
#include "platform/descriptor_read.h"
#include "platform/folder_handle.h"
#include "platform/path_ops.h"
#include "vault/privileged_root.h"

namespace vault {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBookkeepingFolder = ".velkin";
constexpr std::string_view kFinderMetadata = ".DS_Store";
constexpr std::size_t kCopyChunk = 256 * 1024;

// A file name need not be valid UTF-8. The result is for messages only, since after conversion it
// may no longer name the file.
std::string path_text(const fs::path& path) { return base::to_valid_utf8(path.native()); }

// One source folder to recreate, by its path relative to the source root
// ("" for the root), with the regular files directly in it.
struct PlannedFile {
  std::string name;
  // Size when listed, used by check_room alone; copy_file reads to the end of the file, whatever
  // its length is by then.
  std::uint64_t size = 0;
  // Permission bits only: the mask 0777 in plan_copy drops the set-user-ID, set-group-ID and
  // sticky bits.
  mode_t mode = 0;
};
struct PlannedFolder {
  std::string rel;
  std::vector<PlannedFile> files;
};
struct CopyPlan {
  std::vector<PlannedFolder> folders;  // parents before their children
  std::uint64_t file_count = 0;
};

// An empty parent gives the bare name, since a leading slash would make the path absolute: "" and
// "a" give "a", "a" and "b" give "a/b".
std::string join_rel(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + "/" + name;
}

// Builds paths for error messages; opening goes through place(). The root is returned unchanged
// because appending an empty path would add a trailing separator.
fs::path under(const fs::path& root, const std::string& rel) { return rel.empty() ? root : root / rel; }

// The result of from_relative is dereferenced unchecked, so pass only a rel built by join_rel, or
// the empty one for the root itself.
platform::files::BeneathPath place(const platform::files::RootDir& root, const std::string& rel) {
  if (rel.empty()) return platform::files::BeneathPath(root);
  // Every rel here was built from listed names, so it is always plain.
  return *platform::files::BeneathPath::from_relative(root, rel);
}

// Lists the whole source tree before anything is written, so an unreadable
// folder ends the import while the destination is still untouched.
base::Result<CopyPlan> plan_copy(const platform::files::RootDir& source) {
  CopyPlan plan;
  // A stack instead of recursion, so a deep tree does not use up the call stack. A folder enters
  // the plan before its children are pushed, which is what puts parents first.
  std::vector<std::string> stack{""};
  while (!stack.empty()) {
    std::string rel = std::move(stack.back());
    stack.pop_back();
    const fs::path folder_path = under(source.path(), rel);
    auto folder = platform::files::open_folder(place(source, rel));
    if (!folder) return base::fail(copy_vault_tree_read_error(folder_path, folder.error()));
    auto entries = platform::files::list_open_folder(folder->get());
    if (!entries) return base::fail(copy_vault_tree_read_error(folder_path, entries.error()));
    // Name order makes the plan independent of the listing's order. With folders a, a/x and b it
    // reads "", a, a/x, b, since b waits on the stack below a's children.
    std::sort(
        entries->begin(), entries->end(),
        [](const platform::files::FolderEntry& a, const platform::files::FolderEntry& b) { return a.name < b.name; });
    PlannedFolder planned{rel, {}};
    std::vector<std::string> children;
    for (const platform::files::FolderEntry& entry : *entries) {
      if (entry.name == kBookkeepingFolder) continue;
      const mode_t type = entry.info.st_mode & S_IFMT;
      if (type == S_IFREG) {
        planned.files.push_back({entry.name, static_cast<std::uint64_t>(entry.info.st_size),
                                 static_cast<mode_t>(entry.info.st_mode & 0777)});
      } else if (type == S_IFDIR) {
        children.push_back(join_rel(rel, entry.name));
      }
      // Links are never followed; pipes, sockets and devices are not notes.
    }
    plan.file_count += planned.files.size();
    plan.folders.push_back(std::move(planned));
    // Reversed so the stack pops them in name order.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(std::move(*it));
  }
  return plan;
}

// Decimal units with one decimal place: 1500000 is first 1500.0 KB, is divided once more and reads
// "1.5 MB". At PB the division stops and the number just grows.
std::string byte_size_text(std::uint64_t bytes) {
  if (bytes < 1000) return fmt::format("{} bytes", bytes);
  constexpr std::array<std::string_view, 5> kUnits = {"KB", "MB", "GB", "TB", "PB"};
  double value = static_cast<double>(bytes) / 1000.0;
  std::size_t unit = 0;
  while (value >= 1000.0 && unit + 1 < kUnits.size()) {
    value /= 1000.0;
    ++unit;
  }
  return fmt::format("{:.1f} {}", value, kUnits[unit]);
}

// Refuses a copy that cannot fit, before the first byte is written.
base::Status check_room(const CopyPlan& plan, int destination_fd, const CopySeams& seams) {
  // Without a free_space function, or when it has no answer, the check passes; a destination that
  // then fills up makes the copy fail and be undone.
  if (!seams.free_space) return {};
  auto space = seams.free_space(destination_fd);
  if (!space) return {};
  // A block size of 0 would divide by zero below; counted as 1, it charges files their exact size.
  const std::uint64_t unit = std::max<std::uint64_t>(space->block_size, 1);
  std::uint64_t needed = 0;
  for (const PlannedFolder& folder : plan.folders) {
    if (!folder.rel.empty()) needed += unit;
    // Rounded up to whole blocks: with 4096-byte blocks, 5000 bytes take (5000 + 4095) / 4096 = 2
    // blocks, so 8192 bytes, and an empty file takes none.
    for (const PlannedFile& file : folder.files) needed += (file.size + unit - 1) / unit * unit;
  }
  if (needed > space->bytes) {
    return base::fail(fmt::format(
        "There isn't enough free space in the destination for this copy: it needs {} and {} is free.",
        byte_size_text(needed), byte_size_text(space->bytes)));
  }
  // Less one for the root, which is in the plan but already exists: three files and one subfolder
  // give 3 + 2 - 1 = 4 new entries.
  const std::uint64_t entries = plan.file_count + plan.folders.size() - 1;
  // A count of 0 is taken as no known limit, not as a full destination.
  if (space->files != 0 && entries > space->files) {
    return base::fail(
        fmt::format("The destination can't hold this many files: the copy needs {} and there is room for {}.",
                    entries, space->files));
  }
  return {};
}

// What this copy has made in the destination, newest last, so a failure can
// take exactly that away again.
class CreatedEntries {
 public:
  explicit CreatedEntries(const platform::files::RootDir& destination) : destination_(destination) {}
  void add(std::string rel, bool folder) { made_.push_back({std::move(rel), folder}); }
  void remove_all() {
    // Newest first, so a folder's recorded contents go before the folder itself. Results are
    // ignored: one failed removal does not stop the others, and the caller reports the error that
    // ended the copy.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      platform::files::BeneathPath where = place(destination_, it->rel);
      if (it->folder) {
        (void)platform::files::remove_folder(where);
      } else {
        (void)platform::files::remove_file(where);
      }
    }
    made_.clear();
  }

 private:
  struct Made {
    std::string rel;
    bool folder;
  };
  const platform::files::RootDir& destination_;
  std::vector<Made> made_;
};

// Copies one regular file's bytes and permission bits into a file created
// exclusively; answers the errno of the first failure, or 0. `created` is
// set once the new file exists.
int copy_file(int source_folder, int destination_folder, const PlannedFile& file, platform::files::FileSystem& fs,
              bool& created) {
  auto input = platform::files::open_regular_at(source_folder, file.name);
  if (!input) return input.error();
  // If the name is already taken this fails and `created` stays false, so the rollback leaves that
  // file alone.
  auto output = fs.create_exclusive(destination_folder, file.name.c_str(), O_WRONLY | O_CLOEXEC, file.mode);
  if (!output) return output.error();
  // Set before the first byte is written, so a half-copied file is still recorded and removed.
  created = true;
  platform::files::UniqueFd guard(*output);
  std::string buffer(kCopyChunk, '\0');
  while (true) {
    auto got = platform::files::read_some(input->get(), buffer.data(), buffer.size());
    if (!got) return got.error();
    if (*got == 0) break;
    if (int error = platform::files::write_all(guard.get(), std::string_view(buffer.data(), *got), fs)) return error;
  }
  // The umask narrowed the bits given at creation; the copy keeps the source's.
  if (platform::files::Errno error = platform::files::change_mode(guard.get(), file.mode); error != 0) return error;
  // Released so that the guard does not close the descriptor a second time; closing here lets an
  // error that shows only at close fail the copy.
  return fs.close(guard.release());
}

base::Status run_copy(const CopyPlan& plan, const platform::files::RootDir& source,
                      const platform::files::RootDir& destination, bool destination_had_finder_file,
                      const CopySeams& seams, CreatedEntries& created) {
  for (const PlannedFolder& folder : plan.folders) {
    const fs::path destination_path = under(destination.path(), folder.rel);
    if (!folder.rel.empty()) {
      platform::files::BeneathPath target = place(destination, folder.rel);
      auto parent = platform::files::open_folder(target.parent());
      if (!parent) return base::fail(copy_vault_tree_create_error(destination_path, parent.error()));
      const std::string name(target.name());
      const platform::files::Errno made = platform::files::make_folder_in(parent->get(), name.c_str(), 0777);
      if (made == 0) {
        // Only a folder made here is recorded. One that already existed is used as it is, and the
        // rollback does not try to remove it.
        created.add(folder.rel, true);
      } else if (made != EEXIST) {
        return base::fail(copy_vault_tree_create_error(destination_path, made));
      }
    }
    auto into = platform::files::open_folder(place(destination, folder.rel));
    if (!into) return base::fail(copy_vault_tree_create_error(destination_path, into.error()));
    auto from = platform::files::open_folder(place(source, folder.rel));
    if (!from) return base::fail(copy_vault_tree_read_error(under(source.path(), folder.rel), from.error()));
    for (const PlannedFile& file : folder.files) {
      // The destination's own Finder file is the user's; it stays.
      if (folder.rel.empty() && file.name == kFinderMetadata && destination_had_finder_file) continue;
      bool made = false;
      int error = copy_file(from->get(), into->get(), file, *seams.fs, made);
      // Recorded before the error is looked at, because copy_file can fail after it has created
      // the file.
      if (made) created.add(join_rel(folder.rel, file.name), false);
      if (error != 0) {
        return base::fail(copy_vault_tree_copy_error(under(source.path(), join_rel(folder.rel, file.name)), error));
      }
    }
  }
  return {};
}

}  // namespace

std::string copy_vault_tree_create_error(const fs::path& path, int error) {
  return fmt::format("create {}: {}", path_text(path), base::system_error_text(error));
}
std::string copy_vault_tree_read_error(const fs::path& path, int error) {
  return fmt::format("read {}: {}", path_text(path), base::system_error_text(error));
}
std::string copy_vault_tree_copy_error(const fs::path& path, int error) {
  return fmt::format("copy {}: {}", path_text(path), base::system_error_text(error));
}

base::Status copy_vault_tree(const fs::path& source, const fs::path& destination, const CopySeams& seams) {
  std::error_code ec;
  const fs::path source_root = platform::files::canonical(source, ec);
  if (ec) return base::fail(fmt::format("open source: {}", base::system_error_text(ec)));
  const fs::path destination_root = platform::files::canonical(destination, ec);
  if (ec) return base::fail(fmt::format("open destination: {}", base::system_error_text(ec)));
  // Compared with links resolved, so a link cannot hide that one folder lies in the other. A
  // destination inside the source would itself be part of the tree to copy.
  if (path_is_within(source_root, destination_root) || path_is_within(destination_root, source_root)) {
    return base::fail(std::string(kCopyNeedsSeparateDestination));
  }

  auto destination_dir = platform::files::RootDir::open(destination_root);
  if (!destination_dir) return base::fail(destination_dir.error());
  auto destination_entries = platform::files::list_open_folder(destination_dir->fd());
  if (!destination_entries) return base::fail(base::system_error_text(destination_entries.error()));
  bool destination_had_finder_file = false;
  for (const platform::files::FolderEntry& entry : *destination_entries) {
    if (entry.name != kFinderMetadata) return base::fail(std::string(kCopyNeedsEmptyDestination));
    destination_had_finder_file = true;
  }

  auto source_dir = platform::files::RootDir::open(source_root);
  if (!source_dir) return base::fail(source_dir.error());
  auto plan = plan_copy(*source_dir);
  if (!plan) return base::fail(plan.error());
  if (auto room = check_room(*plan, destination_dir->fd(), seams); !room) return room;

  // Owned here rather than in run_copy, so the record outlives that function's early returns and
  // can be undone below.
  CreatedEntries created(*destination_dir);
  auto copied = run_copy(*plan, *source_dir, *destination_dir, destination_had_finder_file, seams, created);
  if (!copied) created.remove_all();
  return copied;
}

}  // namespace vault
