// CorpusStore's moves: between folders, into Archive and Trash and back, and
// out of the vault for good.
#include <sys/stat.h>

#include <system_error>

#include <fmt/format.h>

#include "base/sys_error.h"
#include "base/unicode.h"
#include "store/corpus_store.h"
#include "store/lock_file.h"
#include "store/paths.h"
#include "store/placement.h"
#include "store/shelves.h"
#include "store/stamps.h"
#include "store/titles.h"
#include "store/vault_zones.h"

namespace corpus {
namespace fs = std::filesystem;

namespace {

std::string_view last_component(std::string_view rel) {
  std::size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? rel : rel.substr(slash + 1);
}

bool inspectable(const fs::path& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

std::string under(std::string_view folder, std::string_view name) {
  return folder.empty() ? std::string(name) : fmt::format("{}/{}", folder, name);
}

}  // namespace

std::string unique_file_path(const fs::path& root, std::string_view folder, std::string_view name) {
  std::size_t dot = name.rfind('.');
  bool split = dot != std::string_view::npos && dot > 0;
  std::string_view stem = split ? name.substr(0, dot) : name;
  std::string candidate = under(folder, name);
  for (std::uint64_t counter = 2;; ++counter) {
    if (!inspectable(root / candidate)) return candidate;
    std::string next = split ? fmt::format("{}-{}.{}", stem, counter, name.substr(dot + 1))
                             : fmt::format("{}-{}", stem, counter);
    candidate = under(folder, next);
  }
}

base::Result<NoteMeta> CorpusStore::move_note(std::string_view reference, std::string_view target_folder) {
  auto rel = resolve_note_rel(reference);
  if (!rel) return base::fail(rel.error());
  const std::string disk = lane_disk_path(unrestricted_, target_folder);
  if (auto writable = ensure_writable(*rel); !writable) return base::fail(writable.error());
  if (auto writable = ensure_writable(disk); !writable) return base::fail(writable.error());
  const fs::path abs = root_ / *rel;

  if (rel->ends_with(".md")) {
    auto lock = fsutil::acquire_file_lock(abs, *clock_);
    if (!lock) return base::fail(lock.error());
    // The note keeps its own id whether it was named by id or by path.
    auto id = wire_id_of(*rel);
    if (!id) return base::fail(id.error());
    return relocate_note(*id, *rel, disk);
  }

  const std::string item_folder(folder_of_rel(*rel));
  const std::string target =
      in_lifecycle_sink(disk) && rel->find('/') != std::string::npos ? fmt::format("{}/{}", disk, item_folder) : disk;
  auto lock = fsutil::acquire_file_lock(abs, *clock_);
  if (!lock) return base::fail(lock.error());
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(abs, ec))) return base::fail(fmt::format("not found: {}", *rel));
  const std::string name(last_component(*rel));
  if (name.empty()) return base::fail(fmt::format("file has no name: {}", *rel));
  if (!target.empty()) {
    if (auto valid = validate_folder_rel(target); !valid) return base::fail(valid.error());
    // The folder kept under the sink may already exist as a link; the item
    // must not follow it out of the vault.
    auto target_abs = resolve_in_root(root_, target);
    if (!target_abs) return base::fail(target_abs.error());
    fs::create_directories(*target_abs, ec);
    if (ec) return base::fail(fmt::format("create folder {}: {}", target, base::system_error_text(ec)));
  }
  std::string new_rel = *rel;
  if (target != item_folder) {
    auto placed = move_to_free_name(
        root_, abs, [&] { return unique_file_path(root_, target, name); },
        [&](const std::string& candidate) -> base::Status {
          suppress_->mark(abs);
          suppress_->mark(root_ / candidate);
          return {};
        },
        [&](const std::string&, const std::string& error) { return fmt::format("move {}: {}", *rel, error); });
    if (!placed) return base::fail(placed.error());
    new_rel = std::move(*placed);
  }
  lock->release();

  NoteMeta meta;
  meta.id = new_rel;
  const bool board = new_rel.ends_with(".excalidraw");
  meta.kind = board ? EntryKind::Board : EntryKind::File;
  meta.title = board ? file_stem_title(new_rel) : name;
  const std::string folder(folder_of_rel(new_rel));
  meta.folder_id = display_folder(unrestricted_, folder, {});
  meta.disk_folder_id = folder;
  auto [created, modified] = file_modified_ms(root_ / new_rel, *clock_);
  meta.created_at = created;
  meta.updated_at = modified;
  return meta;
}

base::Status CorpusStore::delete_item(std::string_view reference) {
  auto rel = resolve_note_rel(reference);
  if (!rel) return base::fail(rel.error());
  if (auto writable = ensure_writable(*rel); !writable) return writable;
  auto moved = move_note(reference, "Trash");
  if (!moved) return base::fail(moved.error());
  return {};
}

std::optional<std::string> CorpusStore::file_lifecycle_block(std::string_view rel) const {
  if (out_of_range_ || read_only_) return "read-only vault";
  auto abs = resolve_in_root(root_, rel);
  std::error_code ec;
  if (!abs || !fs::is_regular_file(fs::symlink_status(*abs, ec))) return "not a file";
  std::string_view name = last_component(rel);
  std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) {
    std::string extension = base::ascii_lower(name.substr(dot + 1));
    if (extension == "md" || extension == "markdown" || extension == "excalidraw") return "outside Velkin storage";
  }
  if (!rel.starts_with(unrestricted_ ? "Storage/" : "storage/")) return "outside Velkin storage";
  return std::nullopt;
}

base::Result<std::string> CorpusStore::move_file_to_sink(std::string_view rel, std::string_view sink) {
  if (auto valid = validate_folder_rel(rel); !valid) return base::fail(valid.error());
  if (sink != "Trash" && sink != "Archive") return base::fail(fmt::format("not a file lifecycle destination: {}", sink));
  if (auto reason = file_lifecycle_block(rel)) return base::fail(fmt::format("this file can't move ({}): {}", *reason, rel));
  const std::string name(last_component(rel));
  if (name.empty()) return base::fail(fmt::format("file has no name: {}", rel));
  const std::string sink_folder = lane_disk_path(unrestricted_, sink);
  const std::string target =
      rel.find('/') != std::string_view::npos ? fmt::format("{}/{}", sink_folder, folder_of_rel(rel)) : sink_folder;
  if (auto valid = validate_folder_rel(target); !valid) return base::fail(valid.error());
  auto target_abs = resolve_in_root(root_, target);
  if (!target_abs) return base::fail(target_abs.error());
  std::error_code ec;
  fs::create_directories(*target_abs, ec);
  if (ec) return base::fail(fmt::format("create {}: {}", target, base::system_error_text(ec)));
  const fs::path abs = root_ / rel;
  return move_to_free_name(
      root_, abs, [&] { return unique_file_path(root_, target, name); },
      [&](const std::string& candidate) -> base::Status {
        suppress_->mark(abs);
        suppress_->mark(root_ / candidate);
        return {};
      },
      [&](const std::string&, const std::string& error) { return fmt::format("move {} to {}: {}", rel, sink, error); });
}

base::Result<std::string> CorpusStore::restore_file(std::string_view rel) {
  if (auto valid = validate_folder_rel(rel); !valid) return base::fail(valid.error());
  if (out_of_range_) return base::fail(std::string(kOutOfRangeRefusal));
  if (read_only_) return base::fail(std::string(kReadOnlyRefusal));
  auto abs = resolve_in_root(root_, rel);
  if (!abs) return base::fail(abs.error());
  std::string_view origin;
  for (std::string_view prefix : {"Archive/", "Trash/", "archive/", "trash/"}) {
    if (rel.starts_with(prefix)) {
      origin = rel.substr(prefix.size());
      break;
    }
  }
  if (origin.empty()) return base::fail(fmt::format("file is not in Archive or Trash: {}", rel));
  std::error_code ec;
  const bool restorable =
      (origin.starts_with(unrestricted_ ? "Storage/" : "storage/") || origin.ends_with(".excalidraw")) &&
      fs::is_regular_file(fs::symlink_status(*abs, ec));
  if (!restorable) return base::fail(fmt::format("file has no restorable storage origin: {}", rel));
  const std::string name(last_component(origin));
  if (name.empty()) return base::fail(fmt::format("file has no name: {}", rel));
  const std::string folder(folder_of_rel(origin));
  // The origin is read from the sink path, which anyone can name: it must be
  // a place this store writes (the storage lane, or where boards may live),
  // never the reserved part of a contract vault or the space outside it.
  if (auto writable = ensure_writable(rel); !writable) return base::fail(std::move(writable.error()));
  const std::string_view storage_prefix = unrestricted_ ? "Storage/" : "storage/";
  const bool storage_lane =
      origin.starts_with(storage_prefix) && classify_vault_path(unrestricted_, origin) == VaultZone::Storage;
  if (!storage_lane) {
    if (auto writable = ensure_writable(origin); !writable) return base::fail(std::move(writable.error()));
  }
  auto folder_abs = resolve_in_root(root_, folder);
  if (!folder_abs) return base::fail(folder_abs.error());
  fs::create_directories(*folder_abs, ec);
  if (ec) return base::fail(fmt::format("create {}: {}", folder, base::system_error_text(ec)));
  return move_to_free_name(
      root_, *abs, [&] { return unique_file_path(root_, folder, name); },
      [&](const std::string& candidate) -> base::Status {
        suppress_->mark(*abs);
        suppress_->mark(root_ / candidate);
        return {};
      },
      [&](const std::string&, const std::string& error) { return fmt::format("restore {}: {}", rel, error); });
}

base::Status CorpusStore::purge(std::string_view reference) {
  auto rel = resolve_note_rel(reference);
  if (!rel) return base::fail(rel.error());
  std::optional<std::string> id;
  for (const auto& [note_id, path] : note_index_) {
    if (path == *rel) {
      id = note_id;
      break;
    }
  }
  if (auto writable = ensure_writable(*rel); !writable) return writable;
  std::string name(last_component(*rel));
  if (name.empty()) name = fmt::format("{}.md", reference);
  if (auto trashed = trash_item(root_ / *rel, name, *rel); !trashed) return trashed;
  note_index_.erase(std::string(reference));
  if (id) note_index_.erase(*id);
  write_index_cache();
  return {};
}

base::Status CorpusStore::trash_item(const fs::path& abs, std::string_view name, std::string_view rel) {
  suppress_->mark(abs);
  if (system_trash_ && trash_->move_to_trash(abs)) return {};

  auto folder = resolve_in_root(root_, ".velkin/trash");
  if (!folder) return base::fail(folder.error());
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) return base::fail(fmt::format("create trash: {}", base::system_error_text(ec)));
  const std::string file(name);
  auto pick = [&] {
    std::string candidate = file;
    for (std::uint64_t counter = 2; inspectable(*folder / candidate); ++counter) {
      candidate = fmt::format("{}-{}", counter, file);
    }
    return ".velkin/trash/" + candidate;
  };
  auto moved = move_to_free_name(
             root_, abs, pick,
             [&](const std::string& candidate) -> base::Status {
               fs::path destination = (root_ / candidate).lexically_normal();
               auto inside = destination.lexically_relative(root_);
               if (inside.empty() || inside.native().starts_with("..")) {
                 return base::fail("trash destination escaped the corpus");
               }
               if (auto checked = resolve_in_root(root_, candidate); !checked) return base::fail(checked.error());
               return {};
             },
             [&](const std::string&, const std::string& error) { return fmt::format("trash {}: {}", rel, error); });
  if (!moved) return base::fail(moved.error());
  return {};
}

}  // namespace corpus
