/*
 * Builds the summary record of a note, turns records into JSON and puts root ids on them for the
 * wire. One member list drives the note's JSON forms: it feeds a visitor that fills a JSON value,
 * one that writes text directly and one that collects the key names. Selecting members by name
 * relies on that same list for its bits. Root qualification is a separate step on a finished
 * record.
 */
#include "store/note_meta.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include <fmt/format.h>

#include "base/json.h"
#include "store/aliases.h"
#include "store/paths.h"
#include "store/shelves.h"
#include "store/stamps.h"
#include "store/titles.h"
#include "store/vault_zones.h"
#include "store/wire_ids.h"

#include "base/json_escape.h"
#include "base/unicode.h"

namespace store {

std::string_view entry_kind_name(EntryKind kind) {
  switch (kind) {
    case EntryKind::Note:
      return "note";
    case EntryKind::Board:
      return "board";
    case EntryKind::File:
      return "file";
  }
  // A value that no case matches reads as a note.
  return "note";
}

namespace {

// The summary's members in reply order, each handed to put(key, value).
// Every JSON form of the record is written from this one list, so the order
// of the keys and the null of an absent origin are stated once.
template <class Put>
void put_members(const NoteMeta& meta, Put&& put) {
  // A member's place here is also its bit in the mask: id is bit 0, pinned bit 9, kind bit 11.
  // Inserting or moving a line shifts the bits, and the 16-bit mask has room for sixteen members.
  put("id", meta.id);
  put("title", meta.title);
  put("snippet", meta.snippet);
  put("bodyEmpty", meta.body_empty);
  put("aliases", meta.aliases);
  put("folderId", meta.folder_id);
  put("diskFolderId", meta.disk_folder_id);
  put("createdAt", meta.created_at);
  put("updatedAt", meta.updated_at);
  put("pinned", meta.pinned);
  put("origin", meta.origin);
  put("kind", entry_kind_name(meta.kind));
}

base::OrderedJson ordered(const NoteMeta& meta) {
  base::OrderedJson out = base::OrderedJson::object();
  put_members(meta, [&out]<std::size_t N, class T>(const char (&key)[N], const T& value) {
    if constexpr (std::is_same_v<T, std::optional<std::string>>) {
      out[key] = base::value_or_null(value);
    } else {
      out[key] = value;
    }
  });
  return out;
}

// Listings of tens of thousands of notes are serialised for every window,
// so the text form is written directly rather than through a JSON value.
// The output is what the JSON library would write: no escaping beyond
// quotes, backslashes and control characters; invalid UTF-8 replaced.
void append_json_string(std::string& out, std::string_view text) {
  if (!base::is_valid_utf8(text)) {
    // The repaired text is valid, so this call goes one level deep and no further.
    append_json_string(out, base::to_valid_utf8(text));
    return;
  }
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!base::needs_json_escape(c)) continue;
    // Plain bytes are copied in runs: for a"b the quote at 1 flushes "a" and moves `run` to 2, and
    // the append after the loop adds "b".
    out.append(text.substr(run, i - run));
    run = i + 1;
    base::append_json_escape(out, c);
  }
  out.append(text.substr(run));
  out += '"';
}

// Appends each member as compact JSON text after a comma, skipping those
// `members` leaves out; the caller turns the first comma into the opening
// brace. Members come in put_members' order, which NoteMembers' bits follow.
class TextMembers {
 public:
  TextMembers(std::string& out, std::uint16_t members = 0xFFFF) : out_(out), members_(members) {}

  template <std::size_t N>
  void operator()(const char (&key)[N], std::string_view text) {
    if (!open(key)) return;
    append_json_string(out_, text);
  }
  // Without this overload a std::string would convert equally well to string_view and to the
  // optional below, and the call would be ambiguous.
  template <std::size_t N>
  void operator()(const char (&key)[N], const std::string& text) {
    (*this)(key, std::string_view(text));
  }
  template <std::size_t N>
  void operator()(const char (&key)[N], bool value) {
    if (!open(key)) return;
    out_ += value ? "true" : "false";
  }
  template <std::size_t N>
  void operator()(const char (&key)[N], std::int64_t value) {
    if (!open(key)) return;
    out_ += std::to_string(value);
  }
  template <std::size_t N>
  void operator()(const char (&key)[N], const std::vector<std::string>& texts) {
    if (!open(key)) return;
    out_ += '[';
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i) out_ += ',';
      append_json_string(out_, texts[i]);
    }
    out_ += ']';
  }
  template <std::size_t N>
  void operator()(const char (&key)[N], const std::optional<std::string>& text) {
    if (!open(key)) return;
    if (text) {
      append_json_string(out_, *text);
    } else {
      out_ += "null";
    }
  }

 private:
  // ,"key": in one append, when the member is wanted.
  template <std::size_t N>
  bool open(const char (&key)[N]) {
    // The index moves on for a skipped member too, which keeps the later bits in line with their
    // members.
    const bool wanted = (members_ >> index_++) & 1U;
    if (!wanted) return false;
    // N counts the key's terminating zero. For "id" N is 3: the two letters go to 2 and 3, the
    // quote to 4 and the colon to 5, six characters in all. The key is copied as it is, so it must
    // need no escaping.
    char head[N + 3] = {',', '"'};
    std::memcpy(head + 2, key, N - 1);
    head[N + 1] = '"';
    head[N + 2] = ':';
    out_.append(head, N + 3);
    return true;
  }

  std::string& out_;
  std::uint16_t members_;
  unsigned index_ = 0;
};

void append_note_json(std::string& out, const NoteMeta& meta, std::uint16_t members = 0xFFFF) {
  const std::size_t start = out.size();
  // Each note gets a new visitor, because the index has to start at bit 0.
  put_members(meta, TextMembers(out, members));
  // Nothing was written, so there is no comma to turn into a brace.
  if (out.size() == start) {
    out += "{}";
    return;
  }
  out[start] = '{';
  out += '}';
}

// The members' names in put_members' order.
const std::vector<std::string_view>& member_names() {
  // Built once, from a default record whose values are ignored. The views point at the string
  // literals in put_members, so they stay valid.
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    put_members(NoteMeta{}, [&out]<std::size_t N, class T>(const char (&key)[N], const T&) {
      out.emplace_back(key, N - 1);
    });
    return out;
  }();
  return names;
}

}  // namespace

std::string to_json_text(const NoteMeta& meta) {
  std::string out;
  append_note_json(out, meta);
  return out;
}

std::string to_json_text(std::span<const NoteMeta> metas) {
  std::string out;
  out.reserve(metas.size() * 384);
  out += '[';
  for (std::size_t i = 0; i < metas.size(); ++i) {
    if (i) out += ',';
    append_note_json(out, metas[i]);
  }
  out += ']';
  return out;
}

base::Result<NoteMembers> NoteMembers::of(std::span<const std::string> names) {
  const std::vector<std::string_view>& known = member_names();
  NoteMembers out;
  for (const std::string& name : names) {
    auto found = std::find(known.begin(), known.end(), name);
    if (found == known.end()) return base::fail(fmt::format("unknown note field: {}", name));
    // The bit is the name's index: "title" and "pinned" set bits 1 and 9. A repeated name sets the
    // same bit again, and the order asked for has no effect on the output.
    out.bits_ |= static_cast<std::uint16_t>(1U << (found - known.begin()));
  }
  return out;
}

std::string to_json_text(std::span<const NoteMeta> metas, NoteMembers members) {
  std::string out;
  out.reserve(metas.size() * 160);
  out += '[';
  for (std::size_t i = 0; i < metas.size(); ++i) {
    if (i) out += ',';
    append_note_json(out, metas[i], members.bits_);
  }
  out += ']';
  return out;
}

std::string to_json_text(const FolderMeta& folder) { return base::compact(to_ordered_json(folder)); }

base::Json to_json_value(const NoteMeta& meta) { return base::Json(ordered(meta)); }

base::OrderedJson to_ordered_json(const NoteMeta& meta) { return ordered(meta); }

base::OrderedJson to_ordered_json(const NoteMeta& meta, std::string_view revision) {
  base::OrderedJson out = ordered(meta);
  out["revision"] = revision;
  return out;
}

base::OrderedJson to_ordered_json(const FolderMeta& folder) {
  base::OrderedJson out;
  out["id"] = folder.id;
  out["name"] = folder.name;
  out["parentId"] = base::value_or_null(folder.parent_id);
  return out;
}

base::Json to_json_value(const FolderMeta& folder) { return base::Json(to_ordered_json(folder)); }

NoteMeta written_note_meta(bool unrestricted, std::string_view rel, std::string_view note_id,
                           const NoteFrontmatter& frontmatter, std::string_view body, base::Clock& clock) {
  NoteMeta meta;
  meta.id = std::string(note_id);
  meta.title = derive_title(body);
  meta.snippet = note_snippet(body);
  meta.aliases = note_aliases(std::string(rel), meta.title, note_id, frontmatter.lines);
  std::string disk_folder(folder_of_rel(rel));
  meta.folder_id = display_folder(unrestricted, disk_folder, frontmatter.lines);
  // A missing stamp and one that does not parse both fall back to the current time, so the two
  // fields below always hold a time.
  auto stamp = [&](const std::optional<std::string>& value) {
    std::optional<std::int64_t> ms = value ? parse_stamp_ms(*value) : std::nullopt;
    return ms ? *ms : now_ms(clock);
  };
  meta.created_at = stamp(frontmatter.created);
  meta.updated_at = stamp(frontmatter.updated);
  meta.body_empty = base::trim(body).empty();
  meta.pinned = frontmatter.pinned.value_or(false);
  if (in_lifecycle_sink(disk_folder)) meta.origin = frontmatter.origin;
  // Moved only now, since the folder and origin steps above still read it.
  meta.disk_folder_id = std::move(disk_folder);
  meta.kind = EntryKind::Note;
  return meta;
}

NoteMeta qualify_note_meta(std::string_view root_id, NoteMeta meta) {
  if (root_id == kDefaultRootId) return meta;
  meta.folder_id = compose_root_id(root_id, meta.folder_id);
  meta.disk_folder_id = compose_root_id(root_id, meta.disk_folder_id);
  // A note's id stays bare here, while the other kinds get the root id composed into theirs.
  if (meta.kind != EntryKind::Note) meta.id = compose_root_id(root_id, meta.id);
  return meta;
}

WriteResult qualify_write_result(std::string_view root_id, WriteResult result) {
  if (root_id == kDefaultRootId) return result;
  result.note = qualify_note_meta(root_id, std::move(result.note));
  // Here a note's id is qualified as well. Other kinds had theirs done by qualify_note_meta, so
  // the test keeps an id from being composed twice.
  if (result.note.kind == EntryKind::Note) result.note.id = compose_root_id(root_id, result.note.id);
  return result;
}

}  // namespace store
