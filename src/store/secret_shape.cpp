#include "store/secret_shape.h"

#include <string>

#include "store/secret_card.h"
#include "store/secret_char_classes.h"
#include "store/secret_patterns.h"

namespace secret {

bool contains_secret_shape(std::string_view text) {
  std::string repaired;
  std::string_view valid = valid_utf8(text, repaired);
  return matches_secret_pattern(valid) || contains_card_number(valid);
}

}  // namespace secret
