/*
 * Computes the revision of a file's bytes and checks a quoted revision against it. verify_revision
 * does the comparison and keeps the failure's kind; check_revision runs the same check and passes
 * on only the sentence.
 */
#include "store/revision.h"

#include <fmt/format.h>

#include "base/fnv1a.h"
#include "base/unicode.h"

namespace store {

std::string revision_of(std::string_view bytes) { return "fnv1a64:" + base::hex16(base::fnv1a64(bytes)); }

base::Outcome<void> verify_revision(std::string_view expected, std::string_view current_bytes) {
  if (base::trim(expected).empty()) {
    return base::fail(base::ErrorCode::invalid,
                      "expectedRevision is required; read the item immediately before editing it");
  }
  std::string current = revision_of(current_bytes);
  // The whole text is compared, prefix included, so the right hex digits without "fnv1a64:" are a
  // conflict.
  if (expected != current) {
    return base::fail(
        base::ErrorCode::conflict,
        fmt::format("revision conflict: expected {}, found {}; the file changed after it was opened", expected, current));
  }
  return {};
}

base::Status check_revision(std::string_view expected, std::string_view current_bytes) {
  return base::sentence_only(verify_revision(expected, current_bytes));
}

}  // namespace store
