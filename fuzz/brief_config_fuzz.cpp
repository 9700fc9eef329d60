// The brief configuration's strict reader: any bytes are a configuration or
// nothing, never a crash; an accepted one is written in its one form, and
// that form reads back to the same configuration and the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "base/strict_json.h"
#include "brief/brief_config.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto ordered = base::parse_strict_ordered(input);
  if (!ordered) return 0;
  (void)brief::palette_from_json(*ordered);
  auto from_ordered = brief::config_from_json(*ordered);
  auto value = base::parse_strict(input);
  FUZZ_CHECK(value.has_value());
  auto config = brief::config_from_json(*value);
  FUZZ_CHECK(config.has_value() == from_ordered.has_value());
  if (!config) {
    FUZZ_CHECK(!config.error().empty());
    return 0;
  }
  auto bytes = brief::config_file_bytes(*config, "config.json");
  if (!bytes) return 0;  // a text that cannot be encoded is refused with its sentence
  auto reread = base::parse_strict(*bytes);
  FUZZ_CHECK(reread.has_value());
  auto again = brief::config_from_json(*reread);
  FUZZ_CHECK(again.has_value());
  auto rewritten = brief::config_file_bytes(*again, "config.json");
  FUZZ_CHECK(rewritten && *rewritten == *bytes);
  return 0;
}
