#pragma once
// Whether a text holds secret-shaped content: a private-key or OpenPGP block
// header, a vendor access token, a web token, an identity number or a card
// number. Pure; no file or network access; safe from any thread.
#include <string_view>

namespace store::secret {

bool contains_secret_shape(std::string_view text);

// As above, for text already known to be valid UTF-8.
bool contains_secret_shape_of_valid(std::string_view valid);

}  // namespace store::secret
