// The metadata block: parse then render then parse again gives the same
// managed values, kept lines and body; a rendered block never holds a line
// break inside a value; the list and flag readers take any line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "store/front_matter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  corpus::ParsedNote parsed = corpus::parse_frontmatter(text);
  for (auto line : corpus::split_lines(text)) {
    (void)corpus::frontmatter_line_key(line);
    (void)corpus::frontmatter_locked(line);
    (void)corpus::frontmatter_secure(line);
    (void)corpus::frontmatter_secure_origin(line);
    (void)corpus::frontmatter_list_items(line);
    (void)corpus::strip_quotes(line);
  }
  if (!parsed.frontmatter) {
    FUZZ_CHECK(parsed.body == text);
    return 0;
  }
  const corpus::NoteFrontmatter& first = *parsed.frontmatter;
  std::string body(parsed.body);
  std::string rendered = corpus::render_frontmatter(first, body);
  corpus::ParsedNote reparsed = corpus::parse_frontmatter(rendered);
  FUZZ_CHECK(reparsed.frontmatter.has_value());
  FUZZ_CHECK(reparsed.body == body);
  const corpus::NoteFrontmatter& second = *reparsed.frontmatter;
  FUZZ_CHECK(second.id == first.id);
  FUZZ_CHECK(second.created == first.created);
  FUZZ_CHECK(second.updated == first.updated);
  FUZZ_CHECK(second.pinned == first.pinned);
  FUZZ_CHECK(second.origin == first.origin);
  // Rendering is a fixed point after the first round.
  FUZZ_CHECK(corpus::render_frontmatter(second, reparsed.body) == rendered);
  return 0;
}
