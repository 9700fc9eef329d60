/*
 * Decodes, encodes, classifies and trims UTF-8 text, leaving character properties and full case
 * mapping to ICU. Nearly all the readers walk the text with one strict decoder, decode_one.
 * is_valid_utf8 stops at its first refusal, while next_code_point turns a refusal into U+FFFD and
 * moves on one byte, so loops built on it always end. Callers keep a byte position that the
 * decoder advances. ASCII input takes shortcuts that never reach ICU in several of the functions.
 */
#include "base/unicode.h"

#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>
#include <unicode/udata.h>

#ifdef VELKIN_ICU_WITHOUT_DATA
// ICU is linked in from its archive, and what this program asks of it (the
// character properties, the case mappings, the sets of properties the
// secret detection builds) is compiled into its common library: the 30 MB
// data library is neither linked nor mapped. Its entry point is an empty
// package, as ICU's own stub data library gives it; a service that needed
// the data would fail with ICU's missing-resource error (the Unicode tests
// and the secret detection's character-class tests hold what this program
// uses to ICU's answers).
namespace base {
struct EmptyIcuPackage {
  std::uint16_t header_size;
  std::uint8_t magic1;
  std::uint8_t magic2;
  UDataInfo info;
  char padding[8];
  std::uint32_t count;
  std::uint32_t reserved;
  int fake_name_and_data[4];
};
extern "C" {
// A const object at namespace scope has internal linkage by default; this extern declaration makes
// the symbol visible to ICU's library, and the C linkage keeps its name unmangled.
extern const EmptyIcuPackage U_ICUDATA_ENTRY_POINT;
alignas(16) const EmptyIcuPackage U_ICUDATA_ENTRY_POINT = {
    sizeof(EmptyIcuPackage),
    0xda,
    0x27,
    {sizeof(UDataInfo), 0, U_IS_BIG_ENDIAN, U_CHARSET_FAMILY, U_SIZEOF_UCHAR, 0, {0x43, 0x6d, 0x6e, 0x44},
     {1, 0, 0, 0}, {0, 0, 0, 0}},
    {},
    0,
    0,
    {}};
}
}  // namespace base
#endif

namespace base {

namespace {

// Decodes the code point at `pos`; on malformed input leaves `pos` alone and
// answers false.
bool decode_one(std::string_view text, std::size_t& pos, char32_t& out) {
  // The caller must ensure pos < text.size(), since the first byte is read unchecked. Going
  // through unsigned char keeps bytes from 0x80 up from turning negative.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char c = byte(pos);
  if (c < 0x80) {
    out = c;
    ++pos;
    return true;
  }
  std::size_t need;
  char32_t cp;
  // The smallest code point that needs this length; anything below it is an overlong form. C0 80
  // decodes to 0, under 0x80, and is refused.
  char32_t min;
  if ((c & 0xE0) == 0xC0) {
    need = 1, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    need = 2, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    need = 3, cp = c & 0x07, min = 0x10000;
  } else {
    return false;
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (pos + i >= text.size() || (byte(pos + i) & 0xC0) != 0x80) return false;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC, the euro sign.
    cp = (cp << 6) | (byte(pos + i) & 0x3F);
  }
  // Surrogates and values above U+10FFFF are not valid in UTF-8, even when the bytes are well
  // formed.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  pos += need + 1;
  out = cp;
  return true;
}

}  // namespace

char32_t next_code_point(std::string_view text, std::size_t& pos) {
  char32_t cp;
  if (decode_one(text, pos, cp)) return cp;
  // Stepping a single byte lets decoding resume at the next valid lead byte. A cut-off E2 82
  // therefore gives two U+FFFD, one per byte.
  ++pos;
  return 0xFFFD;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  char32_t cp;
  while (pos < text.size()) {
    if (!decode_one(text, pos, cp)) return false;
  }
  return true;
}

std::vector<char32_t> decode_utf8(std::string_view text) {
  std::vector<char32_t> out;
  // A code point takes at least one byte, so this is enough for the whole result.
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) out.push_back(next_code_point(text, pos));
  return out;
}

// Picks the shortest form by range, one to four bytes: U+00E9 becomes C3 A9. The value is not
// checked, so callers pass a valid code point if the output must be valid UTF-8.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string encode_utf8(const std::u32string& cps) {
  std::string out;
  out.reserve(cps.size());
  for (char32_t cp : cps) append_utf8(out, cp);
  return out;
}

std::string to_valid_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  // Only a starting size: each malformed byte grows to the three bytes of U+FFFD.
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) append_utf8(out, next_code_point(text, pos));
  return out;
}

// Malformed bytes count as one each, matching the length of decode_utf8's result.
std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    next_code_point(text, pos);
    ++count;
  }
  return count;
}

bool is_alphabetic(char32_t cp) { return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC); }

// Covers more than decimal digits: Roman numeral characters and fractions such as ½ count too.
bool is_numeric(char32_t cp) {
  auto type = u_charType(static_cast<UChar32>(cp));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_alphanumeric(char32_t cp) {
  if (cp < 0x80) {
    return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  }
  return is_alphabetic(cp) || is_numeric(cp);
}

bool is_whitespace(char32_t cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE);
}

// The result may differ in byte length from the input, and malformed bytes come back as U+FFFD
// because ICU's conversion replaces them.
std::string to_lower(std::string_view text) {
  bool ascii = true;
  for (unsigned char c : text) ascii = ascii && c < 0x80;
  if (ascii) return ascii_lower(text);
  icu::UnicodeString ustr = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps the result independent of the machine's language; under Turkish rules
  // "I" would become a dotless i.
  ustr.toLower(icu::Locale::getRoot());
  std::string out;
  ustr.toUTF8String(out);
  return out;
}

char32_t lower_code_point(char32_t cp) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp))); }

std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Decoding moves a copy, so pos stays at the first character that is not white space.
    std::size_t next = pos;
    if (!is_whitespace(next_code_point(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

// Returns a view into the caller's text, as the other trims do, so that text must outlive it.
// All-blank text leaves end at 0 and gives an empty view.
std::string_view trim_end(std::string_view text) {
  // Walk forward, remembering where the last non-space code point ended.
  std::size_t end = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp = next_code_point(text, pos);
    if (!is_whitespace(cp)) end = pos;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Compares without allocating. Bytes outside A-Z and a-z must match exactly, so "é" and "É"
// differ.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace base

namespace base {

// Works on code points, not bytes: "Å" is C3 85, and its second byte must not be taken for the
// control character U+0085.
bool has_control_character(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (is_control_character(next_code_point(text, pos))) return true;
  }
  return false;
}

bool has_control_or_line_separator(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp = next_code_point(text, pos);
    // U+2028 and U+2029 lie outside the ranges of is_control_character, so they are tested by
    // value.
    if (is_control_character(cp) || cp == 0x2028 || cp == 0x2029) return true;
  }
  return false;
}

}  // namespace base
