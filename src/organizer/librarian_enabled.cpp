#include "organizer/librarian_enabled.h"
#include "base/json.h"

#include "base/strict_json.h"

namespace organizer {

base::Status librarian_enabled(const base::Result<std::string>& settings_text) {
  // An unreadable settings file may hide a "brainEnabled": false, so it
  // refuses rather than letting the Librarian write.
  if (!settings_text) return base::fail(kLibrarianOffSentence);
  base::Result<base::Json> parsed = base::parse_strict(*settings_text);
  if (!parsed || !parsed->is_object()) return {};
  auto it = parsed->find("brainEnabled");
  if (it == parsed->end() || !it->is_boolean() || it->get<bool>()) return {};
  return base::fail(kLibrarianOffSentence);
}

}  // namespace organizer
