/*
 * Builds two pieces of text for the brief's JSON handling: the error sentence for an unexpected
 * variant name, and indented file content ending in a newline.
 */
#include "brief/brief_json.h"

#include <fmt/format.h>

#include "base/strict_json.h"

namespace brief::json {

std::string unknown_variant(std::string_view given, std::initializer_list<std::string_view> names) {
  std::string list;
  std::size_t i = 0;
  for (std::string_view name : names) {
    if (i > 0) list += ", ";
    list += "`" + std::string(name) + "`";
    ++i;
  }
  return fmt::format("unknown variant `{}`, expected one of {}", given, list);
}

base::Result<std::string> pretty_bytes(const base::OrderedJson& value, const std::filesystem::path& for_sentence) {
  // dump throws on a string that is not valid UTF-8; the catch turns that into an ordinary error
  // naming the file.
  try {
    return value.dump(2) + "\n";
  } catch (const std::exception& error) {
    return base::fail(fmt::format("encode {}: {}", for_sentence.string(), base::json_error_text(error)));
  }
}

}  // namespace brief::json
