/*
 * Character test and lower-casing for splitting text into words, with ASCII handled without the
 * Unicode functions.
 */
#include "search/tokenizer.h"

#include "base/unicode.h"

namespace search {

// Needs pos inside text, and moves it past the character whatever the answer.
bool next_is_word_char(std::string_view text, std::size_t& pos) {
  unsigned char c = static_cast<unsigned char>(text[pos]);
  if (c < 0x80) {
    ++pos;
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }
  return base::is_alphanumeric(base::next_code_point(text, pos));
}

void lower_token(std::string& token) {
  bool ascii = true;
  for (char& c : token) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (!ascii) token = base::to_lower(token);
}

}  // namespace search
