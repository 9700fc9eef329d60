/*
 * Repairs the text to valid UTF-8 where needed, then reports a secret if either the patterns or
 * the card-number check match.
 */
#include "store/secret_shape.h"

#include <string>

#include "store/secret_card.h"
#include "store/secret_char_classes.h"
#include "store/secret_patterns.h"

namespace store::secret {

bool contains_secret_shape(std::string_view text) {
  std::string repaired;
  return contains_secret_shape_of_valid(valid_utf8(text, repaired));
}

bool contains_secret_shape_of_valid(std::string_view valid) {
  return matches_secret_pattern(valid) || contains_card_number(valid);
}

}  // namespace store::secret
