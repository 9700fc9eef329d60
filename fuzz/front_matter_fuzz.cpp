// The metadata block: parse then render then parse again gives the same
// managed values, kept lines and body; a rendered block never holds a line
// break inside a value; the list and flag readers take any line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "store/front_matter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  store::ParsedNote parsed = store::parse_frontmatter(text);
  for (auto line : store::split_lines(text)) {
    (void)store::frontmatter_line_key(line);
    (void)store::frontmatter_locked(line);
    (void)store::frontmatter_secure(line);
    (void)store::frontmatter_secure_origin(line);
    (void)store::frontmatter_list_items(line);
    (void)store::strip_quotes(line);
  }
  if (!parsed.frontmatter) {
    FUZZ_CHECK(parsed.body == text);
    return 0;
  }
  const store::NoteFrontmatter& first = *parsed.frontmatter;
  std::string body(parsed.body);
  std::string rendered = store::render_frontmatter(first, body);
  store::ParsedNote reparsed = store::parse_frontmatter(rendered);
  FUZZ_CHECK(reparsed.frontmatter.has_value());
  FUZZ_CHECK(reparsed.body == body);
  const store::NoteFrontmatter& second = *reparsed.frontmatter;
  // The four always-written keys come back as written (an absent one as
  // empty, line breaks dropped); origin only when it was there.
  auto single = [](const std::optional<std::string>& value) {
    std::string out;
    for (char c : value.value_or("")) {
      if (c != '\r' && c != '\n') out += c;
    }
    return out;
  };
  FUZZ_CHECK(second.id == single(first.id));
  FUZZ_CHECK(second.created == single(first.created));
  FUZZ_CHECK(second.updated == single(first.updated));
  FUZZ_CHECK(second.pinned.value_or(false) == first.pinned.value_or(false));
  // Every kept line stays, in order, without its line breaks; one that then
  // reads as the origin line becomes the origin when the note had none.
  std::vector<std::string> kept;
  for (const auto& line : first.lines) {
    if (single(line) != "---") kept.push_back(single(line));
  }
  if (!first.origin) {
    for (auto line = kept.begin(); line != kept.end(); ++line) {
      if (store::frontmatter_line_key(*line) == "origin") {
        kept.erase(line);
        break;
      }
    }
  } else {
    FUZZ_CHECK(second.origin == single(first.origin));
  }
  FUZZ_CHECK(second.lines == kept);
  // Rendering settles: a second save writes what the first read back gives.
  std::string settled = store::render_frontmatter(second, reparsed.body);
  store::ParsedNote third = store::parse_frontmatter(settled);
  FUZZ_CHECK(third.frontmatter && store::render_frontmatter(*third.frontmatter, third.body) == settled);
  return 0;
}
