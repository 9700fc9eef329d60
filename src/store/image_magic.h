#pragma once
// Whether a file's first bytes carry the signature of the image format its
// extension names, so a file named .png that is not a PNG is not taken for one.
#include <string_view>

namespace store {

// `extension` in lower case without the dot: png, jpg, jpeg, gif, bmp, tif,
// tiff, webp, heic, heif, avif. Any other extension, or fewer bytes than the
// format's signature needs, answers false.
bool image_magic_matches(std::string_view extension, std::string_view bytes);

}  // namespace store
