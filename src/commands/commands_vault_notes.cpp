// The editor's whole-note commands: read a note, save it under a revision
// guard, create one, and hand out a note's metadata block as stored.
//
// Each runs on the calling thread under the vault registry's lock; ids in
// the replies are wire ids of the note's root.
#include <string_view>

#include "base/sys_error.h"
#include "base/json.h"
#include "base/unicode.h"
#include "commands/command_table.h"
#include "commands/corpus_bodies.h"
#include "commands/vault_replies.h"
#include "store/front_matter.h"
#include "store/notes.h"
#include "store/paths.h"
#include "store/readers.h"
#include "store/revision.h"
#include "store/wire_ids.h"

namespace commands {

namespace {

using corpus::CorpusState;
using corpus::CorpusStore;

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

Reply read_note(CorpusState& state, std::string id) {
  auto document = corpus::with_wire_item(
      state, id,
      [](CorpusStore& store, const std::string& root_id,
         const std::string& item) -> base::Result<corpus::NoteDocument> {
        auto read = store.notes().read(item);
        if (!read) return base::fail(std::move(read.error()));
        read->id = corpus::compose_root_id(root_id, read->id);
        read->folder_id = corpus::compose_root_id(root_id, read->folder_id);
        read->disk_folder_id = corpus::compose_root_id(root_id, read->disk_folder_id);
        return read;
      });
  return reply_from(std::move(document), [](const corpus::NoteDocument& d) { return corpus::to_json(d); });
}

Reply write_note(CorpusState& state, std::string id, std::string body, std::string expected_revision,
                 std::optional<std::string> expected_body) {
  std::optional<std::string_view> base;
  if (expected_body) base = *expected_body;
  return respond_note_meta(corpus::corpus_write_inner(state, id, body, expected_revision, base));
}

Reply create_note(CorpusState& state, std::string folder_id, std::string body, std::optional<bool> secure) {
  auto created = corpus::with_wire_item(
      state, folder_id,
      [&](CorpusStore& store, const std::string& root_id, const std::string& folder) -> base::Result<corpus::NoteMeta> {
        auto note = store.notes().create_with_policy(folder, body, secure.value_or(false));
        if (!note) return base::fail(std::move(note.error()));
        corpus::NoteMeta meta = corpus::qualify_note_meta(root_id, std::move(*note));
        if (meta.kind == corpus::EntryKind::Note) meta.id = corpus::compose_root_id(root_id, meta.id);
        return meta;
      });
  return respond_note_summary(std::move(created));
}

// The block from its opening "---" line through the closing line and its
// line break, byte for byte, and the revision of the whole file; both come
// from one read, so they always describe the same bytes.
Reply raw_frontmatter(CorpusState& state, std::string id) {
  auto raw = corpus::with_wire_item(
      state, id,
      [](CorpusStore& store, const std::string&, const std::string& item) -> base::Result<workspace::ContentsRevision> {
        auto rel = store.resolve_note_rel(item);
        if (!rel) return base::fail(std::move(rel.error()));
        auto abs = corpus::resolve_in_root(store.root(), *rel);
        if (!abs) return base::fail(std::move(abs.error()));
        auto bytes = fsutil::read_file_bytes(*abs);
        if (!bytes) return base::fail(base::system_error_text(bytes.error()));
        if (!base::is_valid_utf8(*bytes)) return base::fail(std::string(kNotUtf8));
        corpus::ParsedNote parsed = corpus::parse_frontmatter(*bytes);
        workspace::ContentsRevision out;
        // The body is the text's tail, so the block is everything before it.
        if (parsed.frontmatter) out.contents = bytes->substr(0, bytes->size() - parsed.body.size());
        out.revision = corpus::revision_of(*bytes);
        return out;
      });
  return respond_contents_revision(std::move(raw));
}

}  // namespace

void register_vault_note_commands(CommandTable& table) {
  auto registry = state<CorpusState>("state");
  auto id = arg<std::string>("id");
  auto body = arg<std::string>("body");

  table.add("corpus_create", handler(create_note, registry, arg<std::string>("folderId"), body,
                                          arg<std::optional<bool>>("secure")));
  table.add("corpus_raw_frontmatter", handler(raw_frontmatter, registry, id));
  table.add("corpus_read", handler(read_note, registry, id));
  table.add("corpus_write", handler(write_note, registry, id, body, arg<std::string>("expectedRevision"),
                                         arg<std::optional<std::string>>("expectedBody")));
}

}  // namespace commands
