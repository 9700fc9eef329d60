// The editor's whole-note commands: read a note, save it under a revision
// guard, create one, and hand out a note's metadata block as stored.
//
// Each runs on the calling thread under the vault registry's lock; ids in
// the replies are wire ids of the note's root.
#include <string_view>

#include "base/json.h"
#include "commands/command_table.h"
#include "commands/vault_replies.h"
#include "store/notes.h"
#include "store/raw_frontmatter.h"
#include "store/root_operations.h"
#include "store/wire_ids.h"
#include "workspace/reply_records.h"

namespace commands {

namespace {

using store::CorpusState;
using store::CorpusStore;

// Serves a note with ids a window can send back: the store works inside one root, so the three ids
// it returns are composed with root_id before the document leaves the callback. An error from the
// id lookup or from the read takes the same way out, through reply_from.
Reply read_note(CorpusState& state, std::string id) {
  auto document = store::with_wire_item(
      state, id,
      [](CorpusStore& store, const std::string& root_id,
         const std::string& item) -> base::Result<store::NoteDocument> {
        auto read = store.notes().read(item);
        if (!read) return base::fail(std::move(read.error()));
        // All three ids need the prefix. One left as the store gave it would no longer say which
        // root it belongs to.
        read->id = store::compose_root_id(root_id, read->id);
        read->folder_id = store::compose_root_id(root_id, read->folder_id);
        read->disk_folder_id = store::compose_root_id(root_id, read->disk_folder_id);
        return read;
      });
  return reply_from(std::move(document), [](const store::NoteDocument& d) { return store::to_json(d); });
}

// Passes save_note two guards: the revision the editor last saw and, when sent, the body it
// started from. An absent expectedBody stays nullopt, while an empty string still counts as a
// given body, so the two are not interchangeable.
Reply write_note(CorpusState& state, std::string id, std::string body, std::string expected_revision,
                 std::optional<std::string> expected_body) {
  // A view into expected_body, which this function owns by value, so it stays valid until
  // save_note has returned.
  std::optional<std::string_view> base;
  if (expected_body) base = *expected_body;
  return respond_note_meta(store::save_note(state, id, body, expected_revision, base));
}

// The wire id here names a folder, and it also picks the root the note is created in. An absent
// secure flag counts as false.
Reply create_note(CorpusState& state, std::string folder_id, std::string body, std::optional<bool> secure) {
  auto created = store::with_wire_item(
      state, folder_id,
      [&](CorpusStore& store, const std::string& root_id, const std::string& folder) -> base::Result<store::NoteMeta> {
        auto note = store.notes().create_with_policy(folder, body, secure.value_or(false));
        if (!note) return base::fail(std::move(note.error()));
        return store::wire_note_summary(root_id, std::move(*note));
      });
  return respond_note_summary(std::move(created));
}

Reply raw_frontmatter(CorpusState& state, std::string id) {
  return reply_from(store::read_raw_frontmatter(state, id), [](const store::TextRevision& raw) {
    return workspace::to_json(workspace::ContentsRevision{raw.text, raw.revision});
  });
}

}  // namespace

// Each handler's descriptors must stand in the order of its function's parameters. write_note
// takes three strings in a row, so swapping two of them here would still compile and would send
// the body as the revision.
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
