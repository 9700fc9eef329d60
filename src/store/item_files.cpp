#include "store/item_files.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "base/sys_error.h"
#include "base/unicode.h"
#include "store/atomic_write.h"
#include "store/corpus_store.h"
#include "store/item_files_internal.h"
#include "store/placement.h"
#include "store/paths.h"
#include "store/readers.h"

namespace corpus {
namespace fs = std::filesystem;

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
  std::string_view stem = std::string_view(name).substr(0, name.size() - extension->size() - 1);
  if (stem.empty() || !base::is_valid_utf8(stem)) stem = "converted";
  return fmt::format("{}.docx", stem);
}

namespace item_files {

std::optional<std::string> lower_extension(std::string_view rel) {
  auto extension = name_extension(rel_file_name(rel));
  if (!extension) return std::nullopt;
  return base::ascii_lower(*extension);
}

std::string join_rel(std::string_view folder, std::string_view name) {
  return folder.empty() ? std::string(name) : fmt::format("{}/{}", folder, name);
}

base::Status store_check(const CorpusStore& store) {
  if (store.out_of_range()) return base::fail(std::string(kOutOfRangeRefusal));
  if (store.read_only()) return base::fail(std::string(kReadOnlyRefusal));
  return {};
}

std::error_code create_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  return ec;
}

base::Status write_marked(const CorpusStore& store, const fs::path& target, std::string_view bytes) {
  store.suppress()->mark(target);
  return fsutil::write_atomic(target, bytes, fsutil::kWritePrefix);
}

base::Result<std::string> rename_to_free_name(const CorpusStore& store, const fs::path& from, std::string_view folder,
                                              std::string_view name) {
  return move_to_free_name(
      store.root(), from, [&] { return unique_file_path(store.root(), folder, name); },
      [&](const std::string& candidate) -> base::Status {
        store.suppress()->mark(from);
        store.suppress()->mark(store.root() / candidate);
        return {};
      },
      [](const std::string&, const std::string& error) { return error; });
}

base::Result<std::string> read_text(const fs::path& path, std::string_view rel) {
  auto bytes = fsutil::read_file_bytes_no_follow(path);
  if (!bytes) return base::fail(fmt::format("read {}: {}", rel, base::system_error_text(bytes.error())));
  if (!base::is_valid_utf8(*bytes)) return base::fail(fmt::format("read {}: stream did not contain valid UTF-8", rel));
  return std::move(*bytes);
}

}  // namespace item_files
}  // namespace corpus
