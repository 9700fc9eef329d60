/*
 * Picks a signature by extension and compares it with the file's leading bytes at fixed offsets,
 * while the HEIF and AVIF families search a short run of brand words instead. Nothing is decoded,
 * so a match vouches for the opening bytes alone.
 */
#include "store/image_magic.h"

#include <array>
#include <initializer_list>

namespace store {
namespace {

using namespace std::string_view_literals;

// The length test must come first: substr throws when the offset lies past the end.
bool at(std::string_view bytes, std::size_t offset, std::string_view expected) {
  return bytes.size() >= offset + expected.size() && bytes.substr(offset, expected.size()) == expected;
}

// An ISO base media file ("ftyp" at offset 4) whose brand words, read whole
// from offset 8 up to offset 64, include one of `brands`.
bool has_ftyp_brand(std::string_view bytes, std::initializer_list<std::string_view> brands) {
  if (bytes.size() < 8 || !at(bytes, 4, "ftyp")) return false;
  std::size_t end = std::min<std::size_t>(bytes.size(), 64);
  // Only whole words are compared: 18 bytes give offsets 8 and 12, and the two bytes left at 16
  // are skipped.
  for (std::size_t offset = 8; offset + 4 <= end; offset += 4) {
    std::string_view word = bytes.substr(offset, 4);
    for (std::string_view brand : brands) {
      if (word == brand) return true;
    }
  }
  return false;
}

}  // namespace

bool image_magic_matches(std::string_view extension, std::string_view bytes) {
  if (extension == "png") return at(bytes, 0, "\x89PNG\r\n\x1a\n"sv);
  if (extension == "jpg" || extension == "jpeg") return at(bytes, 0, "\xFF\xD8\xFF"sv);
  if (extension == "gif") return at(bytes, 0, "GIF87a") || at(bytes, 0, "GIF89a");
  if (extension == "bmp") return at(bytes, 0, "BM");
  // The sv suffix keeps the zero byte; as a plain literal the second signature would shrink to
  // "MM".
  if (extension == "tif" || extension == "tiff") return at(bytes, 0, "II*\0"sv) || at(bytes, 0, "MM\0*"sv);
  if (extension == "webp") return bytes.size() >= 12 && at(bytes, 0, "RIFF") && at(bytes, 8, "WEBP");
  if (extension == "heic" || extension == "heif") {
    return has_ftyp_brand(bytes, {"heic", "heim", "heis", "heix", "hevc", "hevx", "mif1", "msf1"});
  }
  if (extension == "avif") return has_ftyp_brand(bytes, {"avif", "avis"});
  return false;
}

}  // namespace store
