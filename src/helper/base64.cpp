/*
 * Turns bytes into Base64 text and back, three bytes to four letters at a time through a 24-bit
 * group. Both directions rest on one alphabet, from which the decoder's table is derived at
 * compile time.
 */
#include "helper/base64.h"

#include <array>
#include <cstdint>

namespace helper {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> make_values() {
  std::array<std::int8_t, 256> values{};
  // Minus one marks a byte outside the alphabet, "=" included; left at zero, such bytes would
  // decode as "A".
  values.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return values;
}

constexpr std::array<std::int8_t, 256> kValues = make_values();

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give 6 / 3 * 4 = 8 letters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Goes through unsigned char, since a negative char would be sign-extended and overwrite the
  // other bytes of the group.
  auto byte = [&](std::size_t at) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    // "Hi!" is 48 69 21 in hex, which splits into 18, 6, 36, 33 and gives "SGkh".
    std::uint32_t group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out += kAlphabet[group >> 18 & 63];
    out += kAlphabet[group >> 12 & 63];
    out += kAlphabet[group >> 6 & 63];
    out += kAlphabet[group & 63];
  }
  std::size_t left = bytes.size() - i;
  // Eight bits fill one letter and part of a second, the rest being zero: "H" gives "SA==".
  if (left == 1) {
    std::uint32_t group = byte(i) << 16;
    out += kAlphabet[group >> 18 & 63];
    out += kAlphabet[group >> 12 & 63];
    out += "==";
  } else if (left == 2) {
    // Sixteen bits need three letters: "Hi" gives "SGk=".
    std::uint32_t group = byte(i) << 16 | byte(i + 1) << 8;
    out += kAlphabet[group >> 18 & 63];
    out += kAlphabet[group >> 12 & 63];
    out += kAlphabet[group >> 6 & 63];
    out += '=';
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    std::size_t padding = 0;
    if (last) {
      // Only the end of the last group is looked at for padding. A "=" anywhere else reaches the
      // table and is refused, as in "A===".
      if (text[i + 3] == '=') padding = text[i + 2] == '=' ? 2 : 1;
    }
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      std::uint32_t value = 0;
      if (k < 4 - padding) {
        std::int8_t v = kValues[static_cast<unsigned char>(text[i + k])];
        if (v < 0) return std::nullopt;
        value = static_cast<std::uint32_t>(v);
      }
      // Padded places shift in zeros, so the group is 24 bits wide in each case.
      group = group << 6 | value;
    }
    out += static_cast<char>(group >> 16 & 0xff);
    if (padding == 2) {
      // "SA==" passes, but "SB==" leaves 0x1000 here and is refused.
      if ((group & 0xffff) != 0) return std::nullopt;  // leftover bits must be zero
      break;
    }
    out += static_cast<char>(group >> 8 & 0xff);
    if (padding == 1) {
      if ((group & 0xff) != 0) return std::nullopt;
      break;
    }
    out += static_cast<char>(group & 0xff);
  }
  return out;
}

}  // namespace helper
