#include "store/index_file.h"

#include <limits>

#include "base/strict_json.h"

namespace corpus {
namespace {

base::Status check_version(const base::Json& version) {
  if (!version.is_number_unsigned() || version.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    return base::fail("index version must be an unsigned 32-bit integer");
  }
  return {};
}

base::Result<NoteIndex> read_notes(const base::Json& notes) {
  if (!notes.is_object()) return base::fail("index notes must be an object");
  NoteIndex out;
  out.reserve(notes.size());
  for (const auto& [id, path] : notes.items()) {
    if (!path.is_string()) return base::fail("index note paths must be strings");
    out.emplace(id, path.get<std::string>());
  }
  return out;
}

}  // namespace

base::Result<NoteIndex> parse_index_file(std::string_view text) {
  auto json = base::parse_strict(text);
  if (!json) return base::fail(json.error());
  const base::Json* version = nullptr;
  const base::Json* notes = nullptr;
  if (json->is_object()) {
    auto v = json->find("version");
    auto n = json->find("notes");
    if (v == json->end()) return base::fail("missing field `version`");
    if (n == json->end()) return base::fail("missing field `notes`");
    version = &*v;
    notes = &*n;
  } else if (json->is_array() && json->size() == 2) {
    version = &(*json)[0];
    notes = &(*json)[1];
  } else {
    return base::fail("index file must be an object");
  }
  if (auto ok = check_version(*version); !ok) return base::fail(ok.error());
  return read_notes(*notes);
}

std::string render_index_file(const NoteIndex& notes) {
  // Written by hand: an ordered JSON object checks every insertion against
  // all earlier keys, which is quadratic for tens of thousands of notes.
  auto quoted = [](const std::string& text) {
    return base::Json(text).dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
  };
  std::string out = "{\n  \"version\": 1,\n  \"notes\": {";
  bool first = true;
  for (const auto& [id, path] : notes) {
    out += first ? "\n    " : ",\n    ";
    first = false;
    out += quoted(id);
    out += ": ";
    out += quoted(path);
  }
  out += first ? "}\n}" : "\n  }\n}";
  return out;
}

}  // namespace corpus
