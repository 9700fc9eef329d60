/*
 * Unpacks a zip file entry by entry through a libarchive reader into a libarchive disk writer. The
 * destination is first resolved to its real path. Each entry's name and type are then checked
 * before its header reaches the writer, and file contents are copied block by block. The first
 * failure ends the run, with the library's own message where it has one. The writer is closed
 * explicitly at the end, because closing can still fail.
 */
#include "platform/archive_extract.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "base/sys_error.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

using Reader = std::unique_ptr<struct archive, decltype(&archive_read_free)>;
using Writer = std::unique_ptr<struct archive, decltype(&archive_write_free)>;

// An archive handle can fail without leaving a message, so both null and empty text give way to
// `fallback`.
std::string library_error(struct archive* a, std::string_view fallback) {
  const char* text = archive_error_string(a);
  return text != nullptr && *text != '\0' ? std::string(text) : std::string(fallback);
}

// Empty, absolute, or with a ".." component.
bool leaves_folder(std::string_view name) {
  // An entry without a name arrives here as an empty string, so it is refused too.
  if (name.empty() || name.front() == '/') return true;
  std::size_t start = 0;
  // Compares whole components: "a/../b" is refused at its second one, while "a..b" passes because
  // no component equals "..".
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// Passes blocks on with their offsets, so a gap between blocks stays a gap in the file. The
// block's memory belongs to the reader and is written before the next read.
base::Status copy_data(struct archive* reader, struct archive* writer) {
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    int r = archive_read_data_block(reader, &block, &size, &offset);
    if (r == ARCHIVE_EOF) return {};
    // Anything but a clean result counts, libarchive's warnings included, so a doubtful file is
    // not kept as complete.
    if (r != ARCHIVE_OK) return base::fail(library_error(reader, "the archive could not be read"));
    if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) {
      return base::fail(library_error(writer, "a file could not be written"));
    }
  }
}

}  // namespace

base::Status extract_zip(const fs::path& archive, const fs::path& destination) {
  // libarchive's link guard looks at every component of the names it is
  // given, so the folder's own path must hold no link.
  std::error_code ec;
  fs::path root = fs::canonical(destination, ec);
  if (ec) return base::fail(base::system_error_text(ec));

  Reader reader(archive_read_new(), &archive_read_free);
  Writer writer(archive_write_disk_new(), &archive_write_free);
  // Either handle may be null, also when libarchive could not be opened. The smart pointers do not
  // call their deleters on null.
  if (!reader || !writer) return base::fail("the archive reader could not be set up");
  archive_read_support_format_zip(reader.get());
  // ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS cannot join these flags: the names handed to the writer
  // are absolute, so it would refuse every entry.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_filename(reader.get(), archive.c_str(), 1 << 20) != ARCHIVE_OK) {
    return base::fail(library_error(reader.get(), "the archive could not be opened"));
  }
  for (;;) {
    struct archive_entry* entry = nullptr;
    int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return base::fail(library_error(reader.get(), "the archive could not be read"));
    const char* raw_name = archive_entry_pathname(entry);
    std::string name = raw_name != nullptr ? raw_name : "";
    if (leaves_folder(name)) return base::fail(fmt::format("the archive entry \"{}\" leaves the folder", name));
    auto type = archive_entry_filetype(entry);
    // A hard link is known by its link target and not by its file type, so the type alone would
    // not reveal it.
    if (archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr || type == AE_IFLNK) {
      return base::fail(fmt::format("the archive entry \"{}\" is a link", name));
    }
    if (type != AE_IFREG && type != AE_IFDIR) {
      return base::fail(fmt::format("the archive entry \"{}\" is neither a file nor a folder", name));
    }
    // The writer would otherwise resolve the name against the process's working folder.
    archive_entry_set_pathname(entry, (root / name).c_str());
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
      return base::fail(library_error(writer.get(), "a file could not be created"));
    }
    if (type == AE_IFREG) {
      if (auto copied = copy_data(reader.get(), writer.get()); !copied) return copied;
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
      return base::fail(library_error(writer.get(), "a file could not be finished"));
    }
  }
  // Closing applies the folder attributes that libarchive put off, and the deleter's result would
  // be lost, so the error is taken here.
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    return base::fail(library_error(writer.get(), "the extracted files could not be finished"));
  }
  return {};
}

}  // namespace platform
