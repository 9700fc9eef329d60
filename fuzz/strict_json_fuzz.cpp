// The strict JSON reader: any bytes end in a document or a sentence, never a
// crash or a deep recursion; what it accepts prints and reads back the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/strict_json.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto parsed = base::parse_strict(input);
  auto with_kind = base::parse_strict_with_kind(input, {.max_depth = 8});
  auto ordered = base::parse_strict_ordered(input, {.max_depth = 300, .allow_duplicate_keys = true});
  if (!parsed) {
    FUZZ_CHECK(!parsed.error().empty());
    return 0;
  }
  // Duplicates allowed only widens what is accepted.
  FUZZ_CHECK(ordered.has_value());
  std::string printed = parsed->dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
  auto again = base::parse_strict(printed);
  FUZZ_CHECK(again.has_value());
  // Numbers may be rounded by printing; compare the printed forms.
  FUZZ_CHECK(again->dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace) == printed);
  (void)with_kind;
  return 0;
}
