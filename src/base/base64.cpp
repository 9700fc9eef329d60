/*
 * Converts between bytes and Base64 text, three bytes to four symbols, by way of a 24-bit group.
 * Encoding looks symbols up in kAlphabet, and decoding uses kValues, the inverse table built from
 * it at compile time. Both directions allocate the output once and write through a pointer;
 * decoding then cuts off what padding left unused. base64_decode is the same decoder with the
 * reason dropped.
 */
#include "base/base64.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>

namespace base {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> make_values() {
  std::array<std::int8_t, 256> values{};
  // -1 marks bytes outside the alphabet, "=" included; 0 could not, being the value of "A".
  values.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return values;
}

constexpr std::array<std::int8_t, 256> kValues = make_values();

}  // namespace

std::string base64_encode(std::string_view bytes) {
  // Written into a buffer of the final size: payloads run to tens of
  // megabytes, and appending one character at a time costs several times more.
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  char* to = out.data();
  const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // "Man" is 0x4d616e, which splits into 19, 22, 5 and 46: "TWFu".
    std::uint32_t group = std::uint32_t{from[i]} << 16 | std::uint32_t{from[i + 1]} << 8 | from[i + 2];
    *to++ = kAlphabet[group >> 18 & 63];
    *to++ = kAlphabet[group >> 12 & 63];
    *to++ = kAlphabet[group >> 6 & 63];
    *to++ = kAlphabet[group & 63];
  }
  std::size_t left = bytes.size() - i;
  // One byte left gives two symbols and two "=", so "M" becomes "TQ=="; the second byte is read
  // only when it exists.
  if (left > 0) {
    std::uint32_t group = std::uint32_t{from[i]} << 16 | (left == 2 ? std::uint32_t{from[i + 1]} << 8 : 0);
    *to++ = kAlphabet[group >> 18 & 63];
    *to++ = kAlphabet[group >> 12 & 63];
    if (left == 2) *to = kAlphabet[group >> 6 & 63];  // the rest stays "="
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  auto decoded = base64_decode_or_reason(text);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

base::Result<std::string> base64_decode_or_reason(std::string_view text) {
  if (text.size() % 4 != 0) return base::fail(fmt::format("Invalid input length: {}", text.size()));
  std::string out(text.size() / 4 * 3, '\0');
  char* to = out.data();
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::size_t padding = 0;
    // Padding counts only at the very end, and at most two. In "TQ==TWFu" or "A===" an "=" is left
    // where a symbol belongs and is refused as invalid padding.
    if (i + 4 == text.size() && text[i + 3] == '=') padding = text[i + 2] == '=' ? 2 : 1;
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      std::uint32_t value = 0;
      if (k < 4 - padding) {
        unsigned char c = static_cast<unsigned char>(text[i + k]);
        std::int8_t v = kValues[c];
        if (v < 0) {
          if (c == '=') return base::fail(std::string("Invalid padding"));
          return base::fail(fmt::format("Invalid symbol {}, offset {}.", c, i + k));
        }
        value = static_cast<std::uint32_t>(v);
      }
      group = group << 6 | value;
    }
    // The bits that padding leaves over must be zero.
    if ((padding == 2 && (group & 0xffff) != 0) || (padding == 1 && (group & 0xff) != 0)) {
      // This is the last real symbol. "TR==" gives the group 0x4d1000, whose low 16 bits are not
      // zero, so the failure names symbol 82 at offset 1.
      std::size_t at = i + 3 - padding;
      return base::fail(fmt::format("Invalid last symbol {}, offset {}.", static_cast<unsigned char>(text[at]), at));
    }
    *to++ = static_cast<char>(group >> 16 & 0xff);
    if (padding < 2) *to++ = static_cast<char>(group >> 8 & 0xff);
    if (padding < 1) *to++ = static_cast<char>(group & 0xff);
  }
  // The buffer was sized for full groups: "TQ==" reserved three bytes but wrote one.
  out.resize(static_cast<std::size_t>(to - out.data()));
  return out;
}

}  // namespace base
