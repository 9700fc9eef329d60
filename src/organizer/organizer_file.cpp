/*
 * Reads and writes the organizer's memory of notes and areas, and retires proposal rows in the
 * journal. Reading is all or nothing: a duplicate scan and a strict parse must both pass and every
 * known member must have the right type, or parse yields a default OrganizerFile. The two
 * registry-level helpers, dismiss_row_and_save and settle_enrichment, hold one store for the whole
 * step: they check the root, dismiss rows, then save the file. The journal is append-only here, so
 * a row's current status is that of the last line carrying its id.
 */
#include "organizer/organizer_file.h"

#include <cmath>
#include <limits>
#include <set>

#include "base/json.h"
#include "base/rfc3339.h"
#include "base/strict_json.h"
#include "store/corpus_state.h"
#include "store/journal.h"

namespace organizer {

namespace {

// Finds a member given twice in an object whose members are fields of a
// record (the top level, a note entry, its `proposed`, an area entry).
// Objects that are maps (`notes`, `areas`, `lastFields`) may repeat a key,
// and so may objects the format does not define.
class RecordDuplicates {
 public:
  using J = base::Json;
  // Returning true tells the parser to go on; scalars cannot hold a repeated member, so there is
  // nothing to check.
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(J::number_integer_t) { return true; }
  bool number_unsigned(J::number_unsigned_t) { return true; }
  bool number_float(J::number_float_t, const J::string_t&) { return true; }
  bool string(J::string_t&) { return true; }
  bool binary(J::binary_t&) { return true; }
  // Builds the path of keys leading to this object. In {"notes": {"a": {"proposed": {}}}} the
  // outer object has an empty path, and the innermost has "notes", "a", "proposed".
  bool start_object(std::size_t) {
    Frame frame;
    frame.object = true;
    if (!stack_.empty()) {
      const Frame& parent = stack_.back();
      frame.path = parent.path;
      // Once an array lies on the way down, the flag stays false for everything nested inside it.
      // Such objects could otherwise have a path that looks like a record's.
      frame.plain = parent.plain && parent.object;
      frame.path.push_back(parent.last_key);
    }
    stack_.push_back(std::move(frame));
    return true;
  }
  bool start_array(std::size_t) {
    Frame frame;
    // The array gets a frame of its own so that end_array has one to pop and objects inside it see
    // a parent that is not an object.
    frame.plain = false;
    stack_.push_back(std::move(frame));
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool key(J::string_t& k) {
    Frame& frame = stack_.back();
    // The insert comes first in the condition because it must happen for every key, record or not.
    // A repeat is noted but the scan continues, so the result is read through found() afterwards.
    if (!frame.keys.insert(k).second && frame.plain && is_record(frame.path)) found_ = true;
    // The key must be remembered before its value starts, since start_object takes it from the
    // parent frame.
    frame.last_key = k;
    return true;
  }
  // Returning false makes sax_parse report failure, which read_file turns into no file.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  bool found() const { return found_; }

 private:
  struct Frame {
    bool object = false;
    bool plain = true;  // reached through objects only
    std::vector<std::string> path;
    std::set<std::string> keys;
    std::string last_key;
  };

  // The depth tells records from maps. An empty path and "notes", "a" are records; "notes" alone
  // and "notes", "a", "lastFields" are maps, where a repeated key is allowed.
  static bool is_record(const std::vector<std::string>& path) {
    if (path.empty()) return true;
    if (path.size() == 2) return path[0] == "notes" || path[0] == "areas";
    return path.size() == 3 && path[0] == "notes" && path[2] == "proposed";
  }

  std::vector<Frame> stack_;
  bool found_ = false;
};

// The record readers: false for a member of the wrong type.
bool read_string(const base::Json& object, const char* key, std::string& out) {
  auto it = object.find(key);
  // An absent member is accepted and leaves the default in `out`, so a file lacking a newer member
  // can still be read. A null is present and not a string, so it fails.
  if (it == object.end()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// On failure `out` may be half filled. The false result travels up to read_file, which discards
// everything, so the partial record is not used.
bool read_proposed(const base::Json& value, ProposedState& out) {
  if (!value.is_object()) return false;
  if (!read_string(value, "file", out.file) || !read_string(value, "fileRow", out.file_row) ||
      !read_string(value, "enrich", out.enrich)) {
    return false;
  }
  if (auto it = value.find("enrichRows"); it != value.end()) {
    if (!it->is_array()) return false;
    for (const auto& row : *it) {
      if (!row.is_string()) return false;
      out.enrich_rows.push_back(row.get<std::string>());
    }
  }
  return true;
}

bool read_note(const base::Json& value, NoteState& out) {
  if (!value.is_object()) return false;
  if (!read_string(value, "hash", out.hash) || !read_string(value, "area", out.area) ||
      !read_string(value, "processedAt", out.processed_at) ||
      !read_string(value, "secureDismissed", out.secure_dismissed)) {
    return false;
  }
  if (auto it = value.find("lastFields"); it != value.end()) {
    if (!it->is_object()) return false;
    for (const auto& [field, text] : it->items()) {
      if (!text.is_string()) return false;
      out.last_fields[field] = text.get<std::string>();
    }
  }
  // A missing `proposed` is fine, but one of the wrong shape fails the note and with it the whole
  // file.
  if (auto it = value.find("proposed"); it != value.end() && !read_proposed(*it, out.proposed)) return false;
  return true;
}

bool read_area(const base::Json& value, AreaState& out) {
  return value.is_object() && read_string(value, "membersHash", out.members_hash) &&
         read_string(value, "builtAt", out.built_at) && read_string(value, "proposedHash", out.proposed_hash) &&
         read_string(value, "proposedRow", out.proposed_row);
}

std::optional<OrganizerFile> read_file(std::string_view bytes) {
  RecordDuplicates duplicates;
  try {
    // The two flags demand that the input ends after the value and that comments are refused. This
    // scan runs separately because the parse below keeps one value per key and would hide a
    // repeat.
    if (!base::Json::sax_parse(bytes.begin(), bytes.end(), &duplicates, nlohmann::detail::input_format_t::json,
                               true, false) ||
        duplicates.found()) {
      return std::nullopt;
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // Keys a map repeats: the later one wins.
  auto parsed = base::parse_strict(bytes, {.allow_duplicate_keys = true});
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const base::Json& root = *parsed;
  OrganizerFile file;
  if (auto it = root.find("version"); it != root.end()) {
    // is_number_integer is true for signed and unsigned values but not for 1.0, so a version
    // written as a float is refused.
    if (!it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned()) {
      auto v = it->get<std::uint64_t>();
      // The range is checked before narrowing: 4294967295 fits, while 4294967296 would wrap to 0
      // in the cast and is refused instead.
      if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
      file.version = static_cast<std::uint32_t>(v);
    } else {
      auto v = it->get<std::int64_t>();
      // The sign is tested first, so -1 is rejected before the comparison with the unsigned limit
      // could convert it.
      if (v < 0 || v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
      file.version = static_cast<std::uint32_t>(v);
    }
  }
  if (auto it = root.find("notes"); it != root.end()) {
    if (!it->is_object()) return std::nullopt;
    for (const auto& [key, value] : it->items()) {
      NoteState note;
      // One bad entry rejects the file instead of being skipped, so a later save cannot be built
      // from a partly read memory.
      if (!read_note(value, note)) return std::nullopt;
      file.notes[key] = std::move(note);
    }
  }
  if (auto it = root.find("areas"); it != root.end()) {
    if (!it->is_object()) return std::nullopt;
    for (const auto& [key, value] : it->items()) {
      AreaState area;
      if (!read_area(value, area)) return std::nullopt;
      file.areas[key] = std::move(area);
    }
  }
  return file;
}

// Every member is written even when empty, in a fixed order, so the same state gives the same
// text.
base::OrderedJson note_json(const NoteState& note) {
  base::OrderedJson fields = base::OrderedJson::object();
  for (const auto& [field, value] : note.last_fields) fields[field] = value;
  base::OrderedJson rows = base::OrderedJson::array();
  for (const auto& row : note.proposed.enrich_rows) rows.push_back(row);
  base::OrderedJson proposed = base::OrderedJson::object();
  proposed["file"] = note.proposed.file;
  proposed["fileRow"] = note.proposed.file_row;
  proposed["enrich"] = note.proposed.enrich;
  proposed["enrichRows"] = std::move(rows);
  base::OrderedJson out = base::OrderedJson::object();
  out["hash"] = note.hash;
  out["area"] = note.area;
  out["lastFields"] = std::move(fields);
  out["proposed"] = std::move(proposed);
  out["processedAt"] = note.processed_at;
  out["secureDismissed"] = note.secure_dismissed;
  return out;
}

base::OrderedJson area_json(const AreaState& area) {
  base::OrderedJson out = base::OrderedJson::object();
  out["membersHash"] = area.members_hash;
  out["builtAt"] = area.built_at;
  out["proposedHash"] = area.proposed_hash;
  out["proposedRow"] = area.proposed_row;
  return out;
}

std::int64_t unix_ms(base::Clock& clock) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall_now().time_since_epoch()).count();
}

// Runs `step` with the store of `root_id` under the registry lock.
template <class Step>
base::Result<bool> under_registry(store::CorpusState& registry, std::string_view root_id, Step&& step) {
  return registry.with_root(root_id, [&](store::CorpusStore& store) -> base::Result<bool> { return step(store); });
}

}  // namespace

// Empty or damaged input is not an error for the caller: it gets a fresh default file. A failed
// read of the file is reported separately by load_organizer_file.
OrganizerFile OrganizerFile::parse(std::string_view bytes) { return read_file(bytes).value_or(OrganizerFile{}); }

std::string OrganizerFile::to_json() const {
  base::OrderedJson notes_json = base::OrderedJson::object();
  for (const auto& [key, note] : notes) notes_json[key] = note_json(note);
  base::OrderedJson areas_json = base::OrderedJson::object();
  for (const auto& [key, area] : areas) areas_json[key] = area_json(area);
  base::OrderedJson out = base::OrderedJson::object();
  out["version"] = version;
  out["notes"] = std::move(notes_json);
  out["areas"] = std::move(areas_json);
  try {
    return base::pretty(out);
  } catch (const std::exception&) {
    return "{}";
  }
}

// With an id the entry survives renames and moves; a note without one, or with an empty one, is
// keyed by its path and gets a new entry when the path changes.
std::string note_key(const std::optional<std::string>& id, std::string_view rel) {
  if (id && !id->empty()) return *id;
  return std::string(rel);
}

base::Result<OrganizerFile> load_organizer_file(const store::CorpusStore& store) {
  auto text = store.dot_read(kOrganizerFileName);
  if (!text) return base::fail(std::move(text.error()));
  return OrganizerFile::parse(*text);
}

base::Status save_organizer_file(const store::CorpusStore& store, const OrganizerFile& file) {
  return store.dot_write(kOrganizerFileName, file.to_json());
}

// A time that cannot be formatted gives an empty string, so callers must not take the result for a
// valid timestamp.
std::string now_rfc3339(base::Clock& clock) {
  auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(clock.wall_now());
  return base::format_rfc3339_utc(base::NanoTime(now.time_since_epoch())).value_or("");
}

std::string journal_line(const JournalEntry& entry, std::string_view id, std::int64_t ts_ms, std::string_view model) {
  // base::Json keeps its members in ascending byte order of their keys.
  base::Json out = base::Json::object();
  out["action"] = entry.action;
  out["after"] = entry.after;
  if (entry.area) out["area"] = *entry.area;
  out["before"] = entry.before;
  if (entry.confidence) {
    // JSON has no NaN or infinity, so a confidence that is not finite is written as null, while
    // one that was never set leaves the member out.
    out["confidence"] = std::isfinite(*entry.confidence) ? base::Json(*entry.confidence) : base::Json(nullptr);
  }
  if (entry.field) out["field"] = *entry.field;
  out["id"] = std::string(id);
  out["model"] = std::string(model);
  out["noteId"] = entry.note_id;
  out["noteTitle"] = entry.note_title;
  if (entry.note_ulid) out["noteUlid"] = *entry.note_ulid;
  out["status"] = entry.status;
  out["ts"] = ts_ms;
  return base::compact(out);
}

// Returns true when a dismissal was appended, and false when there was nothing to dismiss: an
// empty id, an unknown row, or one whose latest status is not proposed. Calling it twice for a row
// is harmless, as the second call finds the dismissed line.
base::Result<bool> dismiss_journal_row(store::CorpusStore& store, std::string_view id, base::Clock& clock) {
  if (id.empty()) return false;
  auto text = store.journal().read();
  if (!text) return base::fail(std::move(text.error()));
  std::optional<base::Json> last;
  std::string_view rest = *text;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    // For a last line without a newline `end` is npos, and substr then takes all that remains. The
    // next statement empties `rest`, which ends the loop.
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Parsing without exceptions lets a blank, cut-off or foreign line be skipped instead of
    // blocking the dismissal.
    auto parsed = base::Json::parse(line, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) continue;
    auto found = parsed.find("id");
    if (found == parsed.end() || !found->is_string() || found->get_ref<const std::string&>() != id) continue;
    // Later matches replace earlier ones. If a row was first proposed and then given another
    // status, the second line decides, and the check below returns false.
    last = std::move(parsed);
  }
  if (!last) return false;
  auto status = last->find("status");
  if (status == last->end() || !status->is_string() || status->get_ref<const std::string&>() != kProposedStatus) {
    return false;
  }
  (*last)["status"] = kDismissedStatus;
  (*last)["ts"] = unix_ms(clock);
  // The whole row is appended again with its new status and time. The old line stays, and readers
  // that take the last line per id see the dismissal.
  if (auto appended = store.journal().append(base::compact(*last)); !appended) {
    return base::fail(std::move(appended.error()));
  }
  return true;
}

// The row is dismissed before the file is saved. If the save fails, a repeat call still works: the
// row is found already dismissed, the result is false, and the file is saved then.
base::Result<bool> dismiss_row_and_save(store::CorpusState& registry, std::string_view root_id, std::string_view id,
                                        const OrganizerFile& file, base::Clock& clock,
                                        const std::filesystem::path* expected_root) {
  return under_registry(registry, root_id, [&](store::CorpusStore& store) -> base::Result<bool> {
    // The root is compared inside with_root, on the very store about to be written, so a vault
    // switch after the caller's own check is still caught. A null `expected_root` skips the
    // comparison.
    if (expected_root != nullptr && store.root() != *expected_root) {
      return base::fail(std::string(kVaultChangedSentence));
    }
    auto dismissed = dismiss_journal_row(store, id, clock);
    if (!dismissed) return dismissed;
    if (auto saved = save_organizer_file(store, file); !saved) return base::fail(std::move(saved.error()));
    return *dismissed;
  });
}

base::Result<bool> settle_enrichment(store::CorpusState& registry, std::string_view root_id, OrganizerFile& file,
                                     std::string_view note_key, std::string_view body_hash, std::string_view now,
                                     base::Clock& clock, const std::filesystem::path* expected_root) {
  return under_registry(registry, root_id, [&](store::CorpusStore& store) -> base::Result<bool> {
    if (expected_root != nullptr && store.root() != *expected_root) {
      return base::fail(std::string(kVaultChangedSentence));
    }
    // The caller's `file` is changed in memory before anything is saved, so an error from here on
    // leaves it ahead of what is on disk.
    NoteState& note = file.notes[std::string(note_key)];
    note.hash = body_hash;
    // With both `hash` and `proposed.enrich` equal to the body hash, filing_settled and
    // enrichment_settled both hold until the body changes.
    note.proposed.enrich = body_hash;
    note.processed_at = now;
    // The ids leave the entry before the save, so the saved file no longer refers to the dismissed
    // rows.
    std::vector<std::string> rows = std::exchange(note.proposed.enrich_rows, {});
    bool any = false;
    for (const auto& row : rows) {
      auto dismissed = dismiss_journal_row(store, row, clock);
      if (!dismissed) return dismissed;
      // Rows that were no longer proposed return false and are passed over. With results false,
      // true, false the function returns true.
      any = any || *dismissed;
    }
    // The save is needed even when no row was dismissed, because the new hashes are what keep the
    // note from being enriched again.
    if (auto saved = save_organizer_file(store, file); !saved) return base::fail(std::move(saved.error()));
    return any;
  });
}

}  // namespace organizer
