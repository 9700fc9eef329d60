/*
 * Turns the two JSON texts built into the program into typed tables and uses them to refresh
 * lesson notes in a store. Each table is parsed behind a function-local static, and or_die turns a
 * parse error into an abort, while callers of the parse functions themselves get the error back as
 * a Result. The upgrade resolves a note reference to an id, reads the body, hashes it and compares
 * it with the current lesson text and then with the digests listed for that lesson. Only a match
 * in that list leads to a write; the other outcomes leave the note as it was.
 */
#include "vault/welcome_lessons.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "base/json.h"
#include "base/strict_json.h"
#include "store/corpus_store.h"
#include "store/notes.h"
#include "vault/welcome_lessons_data.h"

namespace vault::welcome {
namespace {

// A missing key and a value of another type give the same error, while an empty string is
// accepted. The index in the message counts from 0, so "lesson 0" is the first entry of the array.
base::Result<std::string> text_field(const base::OrderedJson& object, std::string_view key, std::size_t index) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) {
    return base::fail(fmt::format("lesson {} has no text \"{}\"", index, key));
  }
  return it->get<std::string>();
}

// The tables are part of the program: a failure here is a defect of the
// build, never of anything the user did, so it ends the process loudly.
template <class T>
T or_die(base::Result<T> parsed, std::string_view table) {
  // The table name is a string_view with no guaranteed terminator, so it is printed with an
  // explicit length through %.*s.
  if (!parsed) {
    std::fprintf(stderr, "velkin: the built-in welcome %.*s is broken (%s)\n", static_cast<int>(table.size()),
                 table.data(), parsed.error().c_str());
    std::abort();
  }
  // The parameter is taken by value, so the parsed table can be moved out instead of copied.
  return std::move(*parsed);
}

// The note id for a reference that is an id or a vault-relative path; the
// reference itself when neither finds a note (the read then reports it).
std::string note_id_for(store::CorpusStore& store, std::string_view reference) {
  const std::string given(reference);
  // An id already in the index is answered before the walk, so the common case costs one lookup.
  if (store.note_index().contains(given)) return given;
  // The index may be incomplete until the store has been walked, hence the second lookup. When the
  // walk itself fails, the reference goes back as given and the caller's read produces the error.
  if (!store.ensure_walked() || store.note_index().contains(given)) return given;
  auto rel = store.resolve_note_rel(reference);
  if (!rel) return given;
  // The index maps id to path, so finding the id for a path takes a linear scan over the entries.
  for (const auto& [id, path] : store.note_index()) {
    if (path == *rel) return id;
  }
  return given;
}

}  // namespace

// Stops at the first bad entry and returns no partial table. Keys other than id, filename and
// body, such as title and purpose, are not read here.
base::Result<std::vector<Entry>> parse_catalog(std::string_view json) {
  auto parsed = base::parse_strict_ordered(json);
  if (!parsed) return base::fail(parsed.error());
  if (!parsed->is_array() || parsed->empty()) return base::fail("the lesson catalogue must be a non-empty array");
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < parsed->size(); ++i) {
    const base::OrderedJson& item = (*parsed)[i];
    if (!item.is_object()) return base::fail(fmt::format("lesson {} is not an object", i));
    auto id = text_field(item, "id", i);
    if (!id) return base::fail(id.error());
    auto filename = text_field(item, "filename", i);
    if (!filename) return base::fail(filename.error());
    auto body = text_field(item, "body", i);
    if (!body) return base::fail(body.error());
    entries.push_back({std::move(*id), std::move(*filename), std::move(*body)});
  }
  // front() needs at least one entry, which the check for an empty array above guarantees. Seeding
  // relies on this position too: it treats entry 0 as the root note and the rest as lessons.
  if (entries.front().filename != kRootWelcomeFile) {
    return base::fail(fmt::format("the first lesson must be \"{}\"", kRootWelcomeFile));
  }
  return entries;
}

base::Result<History> parse_history(std::string_view json) {
  auto parsed = base::parse_strict_ordered(json);
  if (!parsed) return base::fail(parsed.error());
  if (!parsed->is_object()) return base::fail("the lesson history must be an object");
  History history;
  for (const auto& [id, digests] : parsed->items()) {
    if (!digests.is_array()) return base::fail(fmt::format("the history of {} is not a list", id));
    // Indexing creates the list even when the array is empty, so a lesson without earlier texts
    // still gets a key. The digests are only checked to be strings, not for length or letter case.
    std::vector<std::string>& list = history[id];
    for (const auto& digest : digests) {
      if (!digest.is_string()) return base::fail(fmt::format("the history of {} holds a non-text digest", id));
      list.push_back(digest.get<std::string>());
    }
  }
  return history;
}

const std::vector<Entry>& catalog() {
  // A function-local static: concurrent first callers wait for one parse.
  static const std::vector<Entry> entries = or_die(parse_catalog(kCatalogJson), "lesson catalogue");
  return entries;
}

// Built the same way as catalog() but with a static of its own, so using one table does not parse
// the other.
const History& history() {
  static const History table = or_die(parse_history(kHistoryJson), "lesson history");
  return table;
}

// Line endings are normalised first, so a note whose line breaks were converted by another tool
// keeps its digest. For example "a\r\nb\rc" is hashed as "a\nb\nc", and "\r\r\n" becomes two line
// feeds.
std::string content_hash(std::string_view text) {
  std::string normal;
  normal.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      normal.push_back('\n');
      // Skips the LF of a CR LF pair, which would otherwise be copied on the next round and double
      // the line break. The bound is tested first so that a CR at the very end reads nothing past
      // the text.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      normal.push_back(text[i]);
    }
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(normal.data(), normal.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    // SHA-256 is built into every libcrypto; failing here means the library itself is broken.
    std::fprintf(stderr, "velkin: SHA-256 is unavailable\n");
    std::abort();
  }
  std::string hex;
  hex.reserve(length * 2);
  // Two digits with a leading zero for each byte: 10 becomes "0a", not "a". The 32 bytes of
  // SHA-256 therefore give 64 characters, and digests can be compared as plain strings.
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

base::Status upgrade_if_untouched(store::CorpusStore& store, std::string_view note_ref, const Entry& entry,
                                  const History& history) {
  // A lasting empty list for lessons without a history entry. Both arms of the conditional below
  // are then const lvalues of one type, so the reference binds to an existing vector and nothing
  // is copied.
  static const std::vector<std::string> kNoDigests;
  auto listed = history.find(entry.id);
  const std::vector<std::string>& earlier = listed == history.end() ? kNoDigests : listed->second;

  // Resolved once, so that the read and the write below go to the same note even when the caller
  // passed a path.
  const std::string id = note_id_for(store, note_ref);
  auto note = store.notes().read(id);
  if (!note) return base::fail(note.error());
  const std::string present = content_hash(note->body);
  // A body that already matches the current text is success without a write, even if its digest
  // also stands in the history.
  if (present == content_hash(entry.body)) return {};
  // An unknown digest means the body is neither the current text nor a listed earlier one, so it
  // is taken as edited. This is success too: the caller cannot tell from the status whether
  // anything was written.
  if (std::find(earlier.begin(), earlier.end(), present) == earlier.end()) return {};
  auto written = store.notes().write(id, entry.body);
  if (!written) return base::fail(written.error());
  return {};
}

base::Status upgrade_if_untouched(store::CorpusStore& store, std::string_view note_ref, const Entry& entry) {
  return upgrade_if_untouched(store, note_ref, entry, history());
}

}  // namespace vault::welcome
