/*
 * Maps trust levels to their wire names and back, with a strict lookup that the lenient settings
 * reading builds on.
 */
#include "organizer/trust_level.h"

namespace organizer {

std::string_view trust_name(TrustLevel level) {
  switch (level) {
    case TrustLevel::Off:
      return "off";
    case TrustLevel::Suggest:
      return "suggest";
    case TrustLevel::Tidy:
      return "tidy";
    // Leaves the switch for the final return, which also gives a value outside the enumeration a
    // name.
    case TrustLevel::Organize:
      break;
  }
  return "organize";
}

std::optional<TrustLevel> trust_from_name(std::string_view name) {
  if (name == "off") return TrustLevel::Off;
  if (name == "suggest") return TrustLevel::Suggest;
  if (name == "tidy") return TrustLevel::Tidy;
  if (name == "organize") return TrustLevel::Organize;
  return std::nullopt;
}

TrustLevel trust_from_settings(std::string_view value) {
  return trust_from_name(value).value_or(TrustLevel::Organize);
}

}  // namespace organizer
