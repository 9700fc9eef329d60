// The store's read side for notes: notes for the editor and for models, the vault
// overview, the task list and the secure repair scan. Nothing here writes.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "base/sys_error.h"
#include "base/json.h"
#include "base/unicode.h"
#include "store/notes.h"
#include "store/note_security.h"
#include "platform/utf8_file.h"
#include "platform/beneath_statx.h"
#include "platform/app_dirs.h"
#include "store/front_matter.h"
#include "store/paths.h"
#include "store/readers.h"
#include "store/revision.h"
#include "store/secret_fingerprints.h"
#include "store/secret_shape.h"
#include "store/secure_keywords.h"
#include "store/shelves.h"
#include "store/stamps.h"
#include "store/tasks.h"
#include "store/titles.h"
#include "store/vault_zones.h"

namespace store {
namespace fs = std::filesystem;

namespace {

// Turns stored notes into answers for the editor, for models and for lists. The editor's and the
// model's reads both resolve a path, read its bytes and parse the front matter, but the model's
// read also decides whether the text may be handed over at all. The overview and the task list
// work from the store's walk and its cached texts, while the repair scan reads the inbox folder
// from disk. The to_json overloads fix the member order of the replies.
constexpr std::string_view kNotValidUtf8 = "stream did not contain valid UTF-8";

// Splits at the first colon and trims both sides, so a value may hold colons itself. A line whose
// value is not accepted does not end the search: "secure: false" followed by "secure: true" still
// matches.
bool line_has_key_value(const std::vector<std::string>& lines, std::string_view key,
                        bool (*accepts)(std::string_view value)) {
  for (const auto& line : lines) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (base::trim(std::string_view(line).substr(0, colon)) != key) continue;
    if (accepts(base::trim(std::string_view(line).substr(colon + 1)))) return true;
  }
  return false;
}

// The slash in the prefix matters: "Trash/old" is inside, "Trashcan" is not. The lower-case folder
// names do not match.
bool in_capital_sink(std::string_view folder) {
  return folder == "Trash" || folder.starts_with("Trash/") || folder == "Archive" || folder.starts_with("Archive/");
}

}  // namespace

// The line break after a block separates it from the text and is dropped; without a block, a
// leading blank line belongs to the note and stays.
std::string_view note_body_after_block(bool has_block, std::string_view body) {
  return has_block ? drop_leading_line_break(body) : body;
}

std::string_view stale_task_message() {
  return "This task changed since the list was made \u2014 it refreshes on its own.";
}

// Builds the document from the bytes alone, apart from file_times, which is called only when a
// stamp is needed. The id is left empty for the caller to set.
NoteDocument note_document_of(bool unrestricted, std::string_view rel, std::string_view bytes,
                              const std::function<std::pair<std::int64_t, std::int64_t>()>& file_times) {
  ParsedNote parsed = parse_frontmatter(bytes);
  const NoteFrontmatter empty;
  const NoteFrontmatter& fm = parsed.frontmatter ? *parsed.frontmatter : empty;
  std::optional<std::int64_t> created = fm.created ? parse_stamp_ms(*fm.created) : std::nullopt;
  std::optional<std::int64_t> updated = fm.updated ? parse_stamp_ms(*fm.updated) : std::nullopt;
  // Each stamp falls back by itself: with a good created and an unreadable updated, the written
  // created stays and only the file's modification time is used.
  if (!created || !updated) {
    auto [file_created, file_modified] = file_times();
    if (!created) created = file_created;
    if (!updated) updated = file_modified;
  }

  NoteDocument doc;
  doc.disk_folder_id = std::string(folder_of_rel(rel));
  doc.folder_id = display_folder(unrestricted, doc.disk_folder_id, fm.lines);
  doc.body = std::string(note_body_after_block(parsed.frontmatter.has_value(), parsed.body));
  // Taken over all the bytes, front matter included, so a change to a field such as pinned counts
  // as well as one to the body.
  doc.revision = revision_of(bytes);
  // An origin still written in a note outside the sinks is not passed on.
  if (in_lifecycle_sink(doc.disk_folder_id)) doc.origin = fm.origin;
  doc.created_at = *created;
  doc.updated_at = *updated;
  doc.pinned = fm.pinned.value_or(false);
  return doc;
}

base::OrderedJson to_json(const NoteDocument& d) {
  base::OrderedJson out;
  out["id"] = d.id;
  out["folderId"] = d.folder_id;
  out["diskFolderId"] = d.disk_folder_id;
  out["body"] = d.body;
  out["revision"] = d.revision;
  out["createdAt"] = d.created_at;
  out["updatedAt"] = d.updated_at;
  out["pinned"] = d.pinned;
  out["origin"] = base::value_or_null(d.origin);
  return out;
}

// The line counts from 0 in the cached body, as tasks() numbers it, so it is not a line number of
// the file.
base::OrderedJson to_json(const TaskItem& t) {
  base::OrderedJson out;
  out["noteId"] = t.note_id;
  out["noteTitle"] = t.note_title;
  out["line"] = t.line;
  out["text"] = t.text;
  return out;
}

base::OrderedJson to_json(const SecureRepairCandidate& c) {
  base::OrderedJson out;
  out["id"] = c.id;
  out["rel"] = c.rel;
  out["title"] = c.title;
  out["folder"] = c.folder;
  return out;
}

base::OrderedJson to_json(const CorpusOverview& o) {
  base::OrderedJson out;
  out["root"] = o.root;
  out["folders"] = o.folders;
  out["files"] = o.files;
  return out;
}

// Takes an id, not a path, and answers with that same id whatever the front matter says.
base::Result<NoteDocument> Notes::read(std::string_view id) {
  auto rel = store_.rel_for_id(id);
  if (!rel) return base::fail(rel.error());
  auto abs = store_.place(*rel);
  if (!abs) return base::fail(abs.error());
  auto bytes = platform::files::read_file_bytes(*abs);
  if (!bytes) return base::fail(fmt::format("read {}: {}", *rel, base::system_error_text(bytes.error())));
  // Refused rather than repaired: replaced bytes would give the editor a text that differs from
  // the file its revision stands for.
  if (!base::is_valid_utf8(*bytes)) return base::fail(fmt::format("read {}: {}", *rel, kNotValidUtf8));

  NoteDocument doc =
      note_document_of(store_.unrestricted(), *rel, *bytes, [&] { return file_modified_ms(*abs, store_.clock()); });
  doc.id = std::string(id);
  return doc;
}

// Returns the full text, front matter included, if the note may go to the model that asks. A note
// that is not secure goes to either kind; a secure one only to a local model, and only when its
// own lines and the store allow it.
base::Result<std::string> Notes::read_for_ai(std::string_view reference, bool local_model) {
  auto rel = store_.resolve_note_rel(reference);
  if (!rel) return base::fail(rel.error());
  // Decided from the path alone, before the file is opened.
  if (classify_vault_path(store_.unrestricted(), *rel) == VaultZone::Other) {
    return base::fail(fmt::format("not available to AI: {}", *rel));
  }
  auto abs = store_.place(*rel);
  if (!abs) return base::fail(abs.error());
  // A note the walk took from its persisted record is known free of secrets
  // while it is still that file: the same key before and after the read
  // shows that the bytes read are the ones the record was made from.
  const std::optional<NoteFileKey> clear = store_.clear_file_key(reference, *rel);
  auto key_now = [&]() -> std::optional<NoteFileKey> {
    auto info = platform::files::statx_at(*abs, STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_INO);
    return info ? note_file_key(*info) : std::nullopt;
  };
  // Without a recorded key this is false, and the note gets the full test below.
  const bool clear_before = clear && key_now() == clear;
  // Read as text, giving up at the first byte that is not UTF-8: the AI
  // listing asks this of every image and video of the vault too.
  auto bytes = platform::files::read_utf8_text(*abs);
  if (!bytes) {
    if (bytes.error() == std::errc::illegal_byte_sequence) return base::fail(std::string(kNotValidUtf8));
    return base::fail(base::system_error_text(bytes.error()));
  }

  ParsedNote parsed = parse_frontmatter(*bytes);
  // Asked again after the read: if the file was replaced in between, the keys differ and the
  // shorter test is not used.
  const bool known_clear = clear_before && key_now() == clear;
  // The two tests differ in what they may take for granted, but a false from either means the text
  // is not secure and can be returned at once.
  if (known_clear ? !clear_note_secure_for_egress(store_, *rel, parsed)
                  : !note_secure_for_egress(store_, *rel, parsed)) {
    return std::move(*bytes);
  }
  // Comes before the local setting is looked at, so no setting can open a secure note to a remote
  // model.
  if (!local_model) return base::fail("This note is secure and can never be sent to a remote model.");
  const std::vector<std::string> no_lines;
  const auto& lines = parsed.frontmatter ? parsed.frontmatter->lines : no_lines;
  if (!store_.local_ai_allowed(lines)) {
    return base::fail(
        "This secure note is hidden from AI \u2014 turn Local AI access back on for it (or for this vault) to use it "
        "here.");
  }
  // Reached only by secure text that is really handed out; refused notes have returned earlier.
  store::secret::remember_secure_text(parsed.body);
  return std::move(*bytes);
}

// Settings that can't be read give the default rules instead of an error.
store::librarian_rules::LibrarianRules CorpusStore::librarian_rules() const {
  auto text = dot_read("settings");
  if (!text) return store::librarian_rules::LibrarianRules{};
  return store::librarian_rules::LibrarianRules::from_config(*text);
}

base::Result<CorpusOverview> Notes::overview() {
  auto listing = store_.list();
  if (!listing) return base::fail(listing.error());
  CorpusOverview out;
  for (const auto& folder : listing->folders()) out.folders.push_back(folder.id);
  for (const auto& [id, path] : store_.note_index()) out.files.push_back(path);
  // The index is keyed by id, so the paths are sorted to give a steady order.
  std::sort(out.files.begin(), out.files.end());

  std::string root = store_.root().string();
  const std::string home = platform::home_as_set().value_or("");
  if (!home.empty() && root == home) {
    out.root = "~";
  } else if (!home.empty() && root.size() > home.size() && root.starts_with(home) && root[home.size()] == '/') {
    // The slash test keeps a neighbour with a longer name apart: with home "/home/a",
    // "/home/a/notes" becomes "~/notes" but "/home/ab" stays whole.
    out.root = "~" + root.substr(home.size());
  } else {
    out.root = std::move(root);
  }
  return out;
}

// Lists the tasks of all notes outside Archive and Trash. The walk must come before ensure_bodies,
// and both before the loop, because a note taken from the persisted walk has no body until then.
base::Result<std::vector<TaskItem>> Notes::tasks() {
  if (auto walked = store_.ensure_walked(); !walked) return base::fail(walked.error());
  store_.ensure_bodies();
  std::vector<TaskItem> out;
  for (const auto& note : store_.cache()->notes) {
    if (note.kind != EntryKind::Note || in_capital_sink(note.folder_id)) continue;
    // Chats are left out only in a restricted vault; in an unrestricted one a folder of that name
    // is like any other.
    if (!store_.unrestricted() && (note.folder_id == "chats" || note.folder_id.starts_with("chats/"))) continue;
    auto text = store_.cache()->texts.find(note.id);
    if (text == store_.cache()->texts.end()) continue;

    std::vector<std::string_view> lines;
    std::string_view body = text->second.body;
    // Cuts the body into views without copying, so the cache must not change while they are in
    // use. "a\r\nb\n" gives "a", "b" and a last empty line; a carriage return is dropped only
    // before a line feed.
    for (std::size_t pos = 0;;) {
      std::size_t nl = body.find('\n', pos);
      std::string_view line = body.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
      if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
      lines.push_back(line);
      if (nl == std::string_view::npos) break;
      pos = nl + 1;
    }
    bool fenced = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Any line starting with three backticks flips the state, so a fence left open hides the
      // tasks down to the end of that note.
      if (base::trim_start(lines[i]).starts_with("```")) {
        fenced = !fenced;
        continue;
      }
      if (fenced) continue;
      if (auto task = task_text_at(lines, i)) out.push_back({note.id, note.title, std::move(*task), i});
    }
  }
  return out;
}

// Finds inbox notes marked secure in their front matter. It gives no errors: an unreadable folder
// yields an empty list, and an unreadable file is skipped.
std::vector<SecureRepairCandidate> Notes::secure_repair_candidates() const {
  const std::string lane(store_.unrestricted() ? "Inbox" : kContractInbox);
  std::vector<SecureRepairCandidate> out;
  auto folder = store_.place(lane);
  if (!folder) return out;
  auto entries = platform::files::list_folder(*folder);
  if (!entries) return out;
  std::vector<std::string> names;
  for (auto& entry : *entries) {
    if (!S_ISREG(entry.info.st_mode)) continue;
    // A name that is not UTF-8 could not be named back in the answer.
    if (!base::is_valid_utf8(entry.name)) continue;
    const std::string& name = entry.name;
    // Only direct files of the inbox count. Names starting with a dot are left out, which also
    // covers a file called just ".md".
    if (name.size() > 2 && name.ends_with(".md") && !name.starts_with('.')) names.push_back(std::move(entry.name));
  }
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    std::string rel = lane + "/" + name;
    auto file = folder->child(name);
    if (!file) continue;
    auto bytes = platform::files::read_file_bytes(*file);
    if (!bytes || !base::is_valid_utf8(*bytes)) continue;
    ParsedNote parsed = parse_frontmatter(*bytes);
    if (!parsed.frontmatter) continue;
    const auto& fm = *parsed.frontmatter;
    // Anything but the exact word "false" counts as secure, an empty value or "False" included.
    if (!line_has_key_value(fm.lines, "secure", [](std::string_view v) { return v != "false"; })) continue;
    // The id is how a candidate is named in the answer, so a note without one can't be offered.
    if (!fm.id || fm.id->empty()) continue;
    out.push_back({*fm.id, rel, derive_title(note_body_after_block(true, parsed.body)), lane});
  }
  return out;
}

}  // namespace store
