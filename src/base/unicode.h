#pragma once
// Unicode helpers over UTF-8 text, on ICU's character database. Classes
// follow Unicode's properties: alphabetic = Alphabetic, numeric = general
// category N*, whitespace = White_Space.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace base {

bool is_valid_utf8(std::string_view text);

// Decodes one code point at `pos` and advances it; malformed bytes decode to
// U+FFFD and advance by one byte.
char32_t next_code_point(std::string_view text, std::size_t& pos);

std::vector<char32_t> decode_utf8(std::string_view text);
void append_utf8(std::string& out, char32_t cp);
std::string encode_utf8(const std::u32string& cps);

// Replaces every malformed byte sequence with U+FFFD.
std::string to_valid_utf8(std::string_view text);

std::size_t code_point_count(std::string_view text);

bool is_alphabetic(char32_t cp);
bool is_numeric(char32_t cp);
bool is_alphanumeric(char32_t cp);
bool is_whitespace(char32_t cp);

// Full Unicode lower-casing (context-sensitive final sigma included).
std::string to_lower(std::string_view text);
// Simple one-to-one lower-case mapping of one code point.
char32_t lower_code_point(char32_t cp);

// Strips Unicode white space from both ends / the start / the end.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// ASCII-only helpers for keys and names that the system compares that way.
std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace base

namespace base {

// A control character: C0, DEL or C1.
constexpr bool is_control_character(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// True when the text holds a control character.
bool has_control_character(std::string_view text);

// True when the text holds a control character (C0, DEL, C1) or a Unicode
// line or paragraph separator: anything that a line-based reader could take
// as the end of a line or that terminals interpret.
bool has_control_or_line_separator(std::string_view text);

}  // namespace base
