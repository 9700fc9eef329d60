#include "store/secret_remote.h"

#include <string>
#include <vector>

#include "base/unicode.h"
#include "store/secret_char_classes.h"
#include "store/secret_shape.h"
#include "store/secret_tokens.h"

namespace store::secret {
namespace {

bool is_ascii_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

bool carries_secure_marker(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // Cheap filter first: the markers begin with 's' or 'l' once trimmed, and
    // most lines start with neither after ASCII indentation.
    std::size_t first = 0;
    while (first < line.size() && is_ascii_blank(line[first])) ++first;
    if (first == line.size()) continue;
    char c = line[first];
    if (c != 's' && c != 'l' && static_cast<unsigned char>(c) < 0x80) continue;
    line = base::trim(line);
    if (line == "secure: true" || line.starts_with("local_ai_allowed:")) return true;
    if (line.starts_with("secureContext:") && base::trim(line.substr(14)) == "true") return true;
  }
  return false;
}

bool blocked_for_remote(std::string_view text, const SecureFingerprints& store) {
  std::string repaired;
  const std::string_view valid = valid_utf8(text, repaired);
  if (contains_secret_shape_of_valid(valid)) return true;
  if (carries_secure_marker(valid)) return true;
  // An empty store can match nothing: skip fingerprinting altogether.
  if (store.empty()) return false;
  std::vector<std::uint64_t> fingerprints = token_fingerprints_of_valid(valid);
  return !fingerprints.empty() && store.contains_any(fingerprints);
}

bool blocked_for_remote(std::string_view text) {
  SecureFingerprints& store = SecureFingerprints::process();
  store.wait_until_warm();
  return blocked_for_remote(text, store);
}

}  // namespace store::secret
