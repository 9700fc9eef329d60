/*
 * Writes the entries with libarchive, whose output callback appends to a string instead of a file.
 * Each entry gets a header, and a file with contents gets its bytes after it; closing the archive
 * completes the string that is returned.
 */
#include "support/zip_maker.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>

namespace testing_support {
namespace {

// Returning the full length tells libarchive that the whole block was taken.
la_ssize_t append_bytes(struct archive*, void* out, const void* buffer, std::size_t length) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(buffer), length);
  return static_cast<la_ssize_t>(length);
}

}  // namespace

std::string make_zip(const std::vector<ZipEntry>& entries) {
  std::string bytes;
  // Declared after bytes so that it is destroyed first: freeing an archive that is still open, as
  // after a throw below, can flush into that string.
  std::unique_ptr<struct archive, decltype(&archive_write_free)> writer(archive_write_new(), &archive_write_free);
  archive_write_set_format_zip(writer.get());
  if (archive_write_open(writer.get(), &bytes, nullptr, &append_bytes, nullptr) != ARCHIVE_OK) {
    throw std::runtime_error(archive_error_string(writer.get()));
  }
  for (const ZipEntry& e : entries) {
    std::unique_ptr<struct archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                                &archive_entry_free);
    archive_entry_set_pathname(entry.get(), e.name.c_str());
    archive_entry_set_perm(entry.get(), e.mode);
    switch (e.kind) {
      case ZipEntry::Kind::file:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        // The size must be known before the header is written, because libarchive accepts no more
        // data than it declares.
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.contents.size()));
        break;
      case ZipEntry::Kind::folder:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        break;
      case ZipEntry::Kind::symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        // A link's target travels in the header, so no data follows for it.
        archive_entry_set_symlink(entry.get(), e.contents.c_str());
        break;
    }
    if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK) {
      throw std::runtime_error(archive_error_string(writer.get()));
    }
    if (e.kind == ZipEntry::Kind::file && !e.contents.empty()) {
      archive_write_data(writer.get(), e.contents.data(), e.contents.size());
    }
  }
  // Closing writes the zip's central directory; without it bytes would not be a complete archive.
  archive_write_close(writer.get());
  return bytes;
}

}  // namespace testing_support
