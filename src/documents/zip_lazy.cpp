// The libzip functions the DOCX writer calls, each forwarding to libzip
// opened on first use (document_libraries.h). Without libzip every call
// fails as libzip's own failures do (no source, no archive, -1) and the
// error text names the missing library, so the writer answers "build DOCX
// package: …" with it.
#include <zip.h>

#include "platform/lazy_library.h"

namespace {

constexpr const char* kZip = "libzip.so.4";
// A string literal, so the pointer handed out stays valid without an owner, even after the error
// object is finished.
constexpr const char* kNoZip = "the ZIP library (libzip) cannot be opened";

// Looks the function up once per wrapper, on its first call, and keeps the result even when it is
// null. The type comes from zip.h, so a wrapper cannot call with the wrong arguments.
#define VELKIN_ZIP(name) static auto* const real = platform::lazy_function<decltype(::name)>(kZip, #name)

}  // namespace

extern "C" {

// The fallback zeroes the struct, so its fields are defined and it owns no text. That is why
// zip_error_fini may do nothing in the same case.
void zip_error_init(zip_error_t* error) {
  VELKIN_ZIP(zip_error_init);
  if (real != nullptr) {
    real(error);
  } else {
    *error = zip_error_t{};
  }
}

void zip_error_fini(zip_error_t* error) {
  VELKIN_ZIP(zip_error_fini);
  if (real != nullptr) real(error);
}

// The fallback does not look at its argument, so it also takes the null that zip_source_error
// returns without libzip.
const char* zip_error_strerror(zip_error_t* error) {
  VELKIN_ZIP(zip_error_strerror);
  return real != nullptr ? real(error) : kNoZip;
}

const char* zip_strerror(zip_t* archive) {
  VELKIN_ZIP(zip_strerror);
  return real != nullptr ? real(archive) : kNoZip;
}

zip_source_t* zip_source_buffer_create(const void* data, zip_uint64_t length, int freep, zip_error_t* error) {
  VELKIN_ZIP(zip_source_buffer_create);
  return real != nullptr ? real(data, length, freep, error) : nullptr;
}

zip_source_t* zip_source_buffer(zip_t* archive, const void* data, zip_uint64_t length, int freep) {
  VELKIN_ZIP(zip_source_buffer);
  return real != nullptr ? real(archive, data, length, freep) : nullptr;
}

// On success the archive takes over the source; after a null return the source is still the
// caller's to free.
zip_t* zip_open_from_source(zip_source_t* source, int flags, zip_error_t* error) {
  VELKIN_ZIP(zip_open_from_source);
  return real != nullptr ? real(source, flags, error) : nullptr;
}

void zip_source_free(zip_source_t* source) {
  VELKIN_ZIP(zip_source_free);
  if (real != nullptr) real(source);
}

// Adds a reference, so a source given to an archive can outlive zip_close and be read afterwards.
void zip_source_keep(zip_source_t* source) {
  VELKIN_ZIP(zip_source_keep);
  if (real != nullptr) real(source);
}

// Success is an index counted from 0, so -1 cannot be taken for an entry. The source passes to the
// archive only on success.
zip_int64_t zip_file_add(zip_t* archive, const char* name, zip_source_t* source, zip_flags_t flags) {
  VELKIN_ZIP(zip_file_add);
  return real != nullptr ? real(archive, name, source, flags) : -1;
}

void zip_discard(zip_t* archive) {
  VELKIN_ZIP(zip_discard);
  if (real != nullptr) real(archive);
}

// A failed close leaves the archive open, so the caller must still pass it to zip_discard.
int zip_close(zip_t* archive) {
  VELKIN_ZIP(zip_close);
  return real != nullptr ? real(archive) : -1;
}

void zip_stat_init(zip_stat_t* stat) {
  VELKIN_ZIP(zip_stat_init);
  if (real != nullptr) {
    real(stat);
  } else {
    *stat = zip_stat_t{};
  }
}

int zip_source_stat(zip_source_t* source, zip_stat_t* stat) {
  VELKIN_ZIP(zip_source_stat);
  return real != nullptr ? real(source, stat) : -1;
}

int zip_source_open(zip_source_t* source) {
  VELKIN_ZIP(zip_source_open);
  return real != nullptr ? real(source) : -1;
}

zip_error_t* zip_source_error(zip_source_t* source) {
  VELKIN_ZIP(zip_source_error);
  return real != nullptr ? real(source) : nullptr;
}

// Zero would mean the end of the data, so the fallback is -1: a read loop then ends as a failure
// and not as an empty package.
zip_int64_t zip_source_read(zip_source_t* source, void* data, zip_uint64_t length) {
  VELKIN_ZIP(zip_source_read);
  return real != nullptr ? real(source, data, length) : -1;
}

int zip_source_close(zip_source_t* source) {
  VELKIN_ZIP(zip_source_close);
  return real != nullptr ? real(source) : -1;
}

}  // extern "C"
