// The libarchive functions the archive extraction calls, each forwarding to
// libarchive opened on first use (lazy_library.h): only the runs that unpack
// an archive map it and its compression and XML libraries. Without
// libarchive every call fails as libarchive's own failures do (no handle,
// ARCHIVE_FATAL), and the extraction answers its sentence.
#include <archive.h>
#include <archive_entry.h>

#include "platform/lazy_library.h"

namespace {

// The file name carries the library's binary interface number, which must fit the headers that the
// signatures below are taken from.
constexpr const char* kArchive = "libarchive.so.13";

// Declares `real` in the calling function, so each function can use it once. The type comes from
// the header's declaration, which keeps pointer and forwarder in step. Being a static local, it is
// looked up on the first call only, also when threads race, and a null result stays for the rest
// of the process.
#define VELKIN_ARCHIVE(name) static auto* const real = platform::lazy_function<decltype(::name)>(kArchive, #name)

}  // namespace

extern "C" {

// Carries libarchive's own name and C linkage, so the extraction calls it as if it were linked to
// the library. Null makes extract_zip stop before it uses a handle.
struct archive* archive_read_new(void) {
  VELKIN_ARCHIVE(archive_read_new);
  return real != nullptr ? real() : nullptr;
}

struct archive* archive_write_disk_new(void) {
  VELKIN_ARCHIVE(archive_write_disk_new);
  return real != nullptr ? real() : nullptr;
}

// Serves as the deleter of the extraction's reader, which ignores the result.
int archive_read_free(struct archive* a) {
  VELKIN_ARCHIVE(archive_read_free);
  return real != nullptr ? real(a) : ARCHIVE_FATAL;
}

int archive_write_free(struct archive* a) {
  VELKIN_ARCHIVE(archive_write_free);
  return real != nullptr ? real(a) : ARCHIVE_FATAL;
}

int archive_read_support_format_zip(struct archive* a) {
  VELKIN_ARCHIVE(archive_read_support_format_zip);
  return real != nullptr ? real(a) : ARCHIVE_FATAL;
}

int archive_read_open_filename(struct archive* a, const char* filename, size_t block_size) {
  VELKIN_ARCHIVE(archive_read_open_filename);
  return real != nullptr ? real(a, filename, block_size) : ARCHIVE_FATAL;
}

// On ARCHIVE_FATAL `entry` is left as it was, so a caller must look at the result first.
int archive_read_next_header(struct archive* a, struct archive_entry** entry) {
  VELKIN_ARCHIVE(archive_read_next_header);
  return real != nullptr ? real(a, entry) : ARCHIVE_FATAL;
}

int archive_read_data_block(struct archive* a, const void** buffer, size_t* size, la_int64_t* offset) {
  VELKIN_ARCHIVE(archive_read_data_block);
  return real != nullptr ? real(a, buffer, size, offset) : ARCHIVE_FATAL;
}

// Gives a text and not null, so library_error reports this sentence in place of its caller's
// fallback.
const char* archive_error_string(struct archive* a) {
  VELKIN_ARCHIVE(archive_error_string);
  return real != nullptr ? real(a) : "libarchive is not available";
}

int archive_write_disk_set_options(struct archive* a, int flags) {
  VELKIN_ARCHIVE(archive_write_disk_set_options);
  return real != nullptr ? real(a, flags) : ARCHIVE_FATAL;
}

int archive_write_header(struct archive* a, struct archive_entry* entry) {
  VELKIN_ARCHIVE(archive_write_header);
  return real != nullptr ? real(a, entry) : ARCHIVE_FATAL;
}

// The one forwarder with a signed size as its result; ARCHIVE_FATAL is negative and so still reads
// as a failure.
la_ssize_t archive_write_data_block(struct archive* a, const void* buffer, size_t size, la_int64_t offset) {
  VELKIN_ARCHIVE(archive_write_data_block);
  return real != nullptr ? real(a, buffer, size, offset) : ARCHIVE_FATAL;
}

int archive_write_finish_entry(struct archive* a) {
  VELKIN_ARCHIVE(archive_write_finish_entry);
  return real != nullptr ? real(a) : ARCHIVE_FATAL;
}

int archive_write_close(struct archive* a) {
  VELKIN_ARCHIVE(archive_write_close);
  return real != nullptr ? real(a) : ARCHIVE_FATAL;
}

// Zero is neither AE_IFREG nor AE_IFDIR, so extract_zip refuses such an entry.
__LA_MODE_T archive_entry_filetype(struct archive_entry* entry) {
  VELKIN_ARCHIVE(archive_entry_filetype);
  return real != nullptr ? real(entry) : 0;
}

// extract_zip turns null into an empty name, which it refuses.
const char* archive_entry_pathname(struct archive_entry* entry) {
  VELKIN_ARCHIVE(archive_entry_pathname);
  return real != nullptr ? real(entry) : nullptr;
}

const char* archive_entry_hardlink(struct archive_entry* entry) {
  VELKIN_ARCHIVE(archive_entry_hardlink);
  return real != nullptr ? real(entry) : nullptr;
}

const char* archive_entry_symlink(struct archive_entry* entry) {
  VELKIN_ARCHIVE(archive_entry_symlink);
  return real != nullptr ? real(entry) : nullptr;
}

// Has no result to report a failure with; without the library, extract_zip has already stopped at
// its null reader.
void archive_entry_set_pathname(struct archive_entry* entry, const char* path) {
  VELKIN_ARCHIVE(archive_entry_set_pathname);
  if (real != nullptr) real(entry, path);
}

}  // extern "C"
