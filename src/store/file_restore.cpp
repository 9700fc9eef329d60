// Bringing a file back from Archive or Trash to the folder it came from.
#include <fmt/format.h>

#include "base/sys_error.h"
#include "store/corpus_store.h"
#include "store/item_files_internal.h"
#include "store/paths.h"

namespace corpus {
namespace fs = std::filesystem;

base::Result<std::string> CorpusStore::restore_file(std::string_view rel) {
  if (auto valid = validate_folder_rel(rel); !valid) return base::fail(std::move(valid.error()));
  if (auto open = item_files::store_check(*this); !open) return base::fail(std::move(open.error()));
  auto absolute = resolve_in_root(root_, rel);
  if (!absolute) return base::fail(std::move(absolute.error()));

  std::string_view origin;
  for (std::string_view sink : {"Archive/", "Trash/", "archive/", "trash/"}) {
    if (rel.starts_with(sink)) {
      origin = rel.substr(sink.size());
      break;
    }
  }
  if (origin.empty()) return base::fail(fmt::format("file is not in Archive or Trash: {}", rel));
  std::string_view storage_prefix = unrestricted_ ? "Storage/" : "storage/";
  std::error_code ec;
  if (!(origin.starts_with(storage_prefix) || origin.ends_with(kBoardSuffix)) || !fs::is_regular_file(*absolute, ec)) {
    return base::fail(fmt::format("file has no restorable storage origin: {}", rel));
  }
  std::string_view name = rel_file_name(origin);
  if (name.empty()) return base::fail(fmt::format("file has no name: {}", rel));
  std::string_view folder = folder_of_rel(origin);

  // The origin is read from the sink path, which anyone can name: it must be
  // a place this store writes (the storage lane, or where boards may live),
  // never the reserved part of a contract vault or the space outside it.
  if (auto writable = ensure_writable(rel); !writable) return base::fail(std::move(writable.error()));
  bool storage_lane = origin.starts_with(storage_prefix) && classify_vault_path(unrestricted_, origin) == VaultZone::Storage;
  if (!storage_lane) {
    if (auto writable = ensure_writable(origin); !writable) return base::fail(std::move(writable.error()));
  }

  auto folder_path = resolve_in_root(root_, folder);
  if (!folder_path) return base::fail(std::move(folder_path.error()));
  if (auto failed = item_files::create_folder(*folder_path)) {
    return base::fail(fmt::format("create {}: {}", folder, base::system_error_text(failed)));
  }
  auto restored = item_files::rename_to_free_name(*this, *absolute, folder, name);
  if (!restored) return base::fail(fmt::format("restore {}: {}", rel, restored.error()));
  return restored;
}

}  // namespace corpus
