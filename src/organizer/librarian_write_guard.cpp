#include "organizer/librarian_write_guard.h"

#include <fmt/format.h>

#include <system_error>

#include "base/unicode.h"
#include "platform/beneath.h"
#include "store/corpus_store.h"
#include "store/front_matter.h"
#include "store/note_security.h"

namespace organizer {

base::Status librarian_write_guard(const store::CorpusStore& store, std::string_view rel) {
  auto resolved = store.place(rel);
  if (!resolved) return base::fail(resolved.error());
  if (store.unrestricted()) return base::fail(std::string(organizer::kLibrarianPlainFolderRefusal));
  if (store.out_of_range()) return base::fail(std::string(organizer::kLibrarianOutOfRangeRefusal));
  if (store.read_only()) return base::fail(std::string(organizer::kLibrarianReadOnlyRefusal));
  std::string_view rest = rel;
  while (rest.starts_with('/')) rest.remove_prefix(1);
  if (!(rest == "wiki" || rest.starts_with("wiki/"))) {
    return base::fail(fmt::format("the Librarian may only write the vault's Library (refused: {})", rest));
  }
  // Only a note that is there (a regular file) can be locked or secure; the
  // file is judged by the descriptor it is read through.
  auto bytes = platform::files::read_file_bytes(*resolved);
  if (!bytes) {
    const std::error_code& error = bytes.error();
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory ||
        error == std::errc::is_a_directory || error == std::errc::invalid_argument) {
      return {};
    }
    return base::fail(error.message());
  }
  if (!base::is_valid_utf8(*bytes)) return base::fail("stream did not contain valid UTF-8");
  store::ParsedNote parsed = store::parse_frontmatter(*bytes);
  if (parsed.frontmatter) {
    if (store::frontmatter_flag(parsed.frontmatter->lines, store::frontmatter_locked))
      return base::fail(std::string(organizer::kLockedNoteRefusal));
  }
  // A note protected by its name (the vault's secure keywords) is as much
  // off limits as one carrying the mark.
  if (store::marked_or_named_secure(store, rest, parsed))
    return base::fail(std::string(organizer::kSecureNoteRefusal));
  if (rest == "wiki/_secure" || rest.starts_with("wiki/_secure/")) {
    return base::fail(std::string(organizer::kSecureNoteRefusal));
  }
  return {};
}

}  // namespace organizer
