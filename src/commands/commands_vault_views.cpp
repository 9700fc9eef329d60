// The Settings screen's and the sidebar's small vault commands: the Main
// tree and the named views (read, and written under their revision guard and
// lock file), the front end's per-vault settings slots, the vault overview,
// boards and folders.
//
// Each runs on the calling thread and holds the vault registry's lock while
// the store works; ids in replies are wire ids of the item's root.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "commands/command_table.h"
#include "commands/vault_replies.h"
#include "store/boards.h"
#include "store/corpus_state.h"
#include "store/main_views.h"
#include "store/note_records.h"
#include "store/notes.h"
#include "store/revision.h"
#include "store/wire_ids.h"
#include "vault/settings_slots.h"

namespace commands {

namespace {

using store::CorpusState;
using store::CorpusStore;

vault::AppFolders views_app_folders(Host& host) {
  vault::AppFolders folders = vault::current_app_folders();
  auto config = host.config_dir();
  folders.config = config ? std::optional<std::filesystem::path>(*config) : std::nullopt;
  return folders;
}

// ---- Main tree and views

Reply read_manifest(CorpusState& state, std::string_view name) {
  return respond_contents_revision(store::with_default_root(
      state, [&](CorpusStore& store) -> base::Result<workspace::ContentsRevision> {
        auto text = store.dot_read(name);
        if (!text) return base::fail(std::move(text.error()));
        std::string revision = store::revision_of(*text);
        return workspace::ContentsRevision{std::move(*text), std::move(revision)};
      }));
}

// The registry's lock is held from the root's lookup to the reply, the wait
// for the file's lock included, so no other vault command runs in between.
base::Result<std::string> write_manifest(CorpusState& state, std::string_view name, const std::string& contents,
                                         const std::string& expected_revision) {
  return store::with_default_root(state, [&](CorpusStore& store) {
    return store::write_manifest_guarded(store, name, contents, expected_revision);
  });
}

// ---- boards and folders

Reply create_board(CorpusState& state, std::string folder_id, std::string name, std::optional<std::string> body) {
  auto created = store::with_wire_item(
      state, folder_id,
      [&](CorpusStore& store, const std::string& root_id, const std::string& folder) -> base::Result<store::NoteMeta> {
        std::optional<std::string_view> contents;
        if (body) contents = *body;
        auto board = store.boards().create_named_board(folder, name, contents);
        if (!board) return base::fail(std::move(board.error()));
        return store::qualify_note_meta(root_id, std::move(*board));
      });
  return respond_note_summary(std::move(created));
}

Reply write_board(CorpusState& state, std::string id, std::string body, std::string expected_revision) {
  auto written = store::with_wire_item(
      state, id,
      [&](CorpusStore& store, const std::string& root_id, const std::string& rel) -> base::Result<store::WriteResult> {
        auto board = store.boards().write_board_if_revision(rel, body, expected_revision);
        if (!board) return base::fail(std::move(board.error()));
        // A board's id is its path, which qualify_write_result qualifies.
        return store::qualify_write_result(root_id,
                                            store::WriteResult{std::move(board->board), std::move(board->revision)});
      });
  return respond_note_meta(std::move(written));
}

// A reader that still holds the board as of `known_revision` gets no body
// back (null) while the board is unchanged: a large board's text is not
// sent again to a window that has it drawn already.
Reply read_board(CorpusState& state, std::string id, std::optional<std::string> known_revision) {
  auto board = store::with_wire_item(
      state, id,
      [&](CorpusStore& store, const std::string& root_id, const std::string& rel) -> base::Result<base::OrderedJson> {
        auto read = store.boards().read_board(rel);
        if (!read) return base::fail(std::move(read.error()));
        base::OrderedJson out = base::OrderedJson::object();
        out["id"] = store::compose_root_id(root_id, read->id);
        out["folderId"] = store::compose_root_id(root_id, read->folder);
        if (known_revision && *known_revision == read->revision) {
          out["body"] = nullptr;
        } else {
          out["body"] = std::move(read->body);
        }
        out["revision"] = std::move(read->revision);
        out["createdAt"] = read->created_at;
        out["updatedAt"] = read->updated_at;
        return out;
      });
  if (!board) return std::unexpected(std::move(board.error()));
  return std::move(*board);
}

Reply create_folder(CorpusState& state, std::string name, std::optional<std::string> parent_id) {
  // Without a parent the folder goes to the active vault's top level.
  auto made = store::with_wire_item(
      state, parent_id.value_or(""),
      [&](CorpusStore& store, const std::string& root_id, const std::string& parent) -> base::Result<base::OrderedJson> {
        std::optional<std::string_view> in;
        if (!parent.empty()) in = parent;
        auto folder = store.notes().create_folder(name, in);
        if (!folder) return base::fail(std::move(folder.error()));
        base::OrderedJson out = base::OrderedJson::object();
        out["id"] = store::compose_root_id(root_id, folder->id);
        out["name"] = name;
        if (folder->parent_id && !folder->parent_id->empty()) {
          out["parentId"] = store::compose_root_id(root_id, *folder->parent_id);
        } else {
          out["parentId"] = nullptr;
        }
        return out;
      });
  if (!made) return std::unexpected(std::move(made.error()));
  return std::move(*made);
}

Reply overview(CorpusState& state) {
  return reply_from(store::with_default_root(state, [](CorpusStore& store) { return store.notes().overview(); }),
                    [](const store::CorpusOverview& found) { return store::to_json(found); });
}

}  // namespace

void register_vault_view_commands(CommandTable& table) {
  auto registry = state<CorpusState>("state");
  auto contents = arg<std::string>("contents");
  auto expected = arg<std::string>("expectedRevision");
  auto file = arg<std::string>("file");

  table.add("corpus_main_read", handler([](CorpusState& s) { return read_manifest(s, "main"); }, registry));
  table.add("corpus_views_read", handler([](CorpusState& s) { return read_manifest(s, "views"); }, registry));
  table.add("corpus_main_write", handler([](CorpusState& s, std::string text, std::string revision) {
              return write_manifest(s, "main", text, revision);
            },
                                         registry, contents, expected));
  table.add("corpus_views_write", handler([](CorpusState& s, std::string text, std::string revision) {
              return write_manifest(s, "views", text, revision);
            },
                                          registry, contents, expected));
  table.add("corpus_settings_read", handler([](Host& host, CorpusState& s, std::string name) {
              return vault::read_settings_slot(views_app_folders(host), s, name);
            },
                                            host(), registry, file));
  table.add("corpus_settings_write", handler([](Host& host, CorpusState& s, std::string name, std::string text) {
              return vault::write_settings_slot(views_app_folders(host), s, name, text);
            },
                                             host(), registry, file, contents));

  table.add("corpus_overview", handler(overview, registry));
  table.add("corpus_create_board", handler(create_board, registry, arg<std::string>("folderId"),
                                           arg<std::string>("name"), arg<std::optional<std::string>>("body")));
  table.add("corpus_write_board",
            handler(write_board, registry, arg<std::string>("id"), arg<std::string>("body"), expected));
  table.add("corpus_read_board", handler(read_board, registry, arg<std::string>("id"),
                                         arg<std::optional<std::string>>("knownRevision")));
  table.add("corpus_create_folder",
            handler(create_folder, registry, arg<std::string>("name"), arg<std::optional<std::string>>("parentId")));
}

}  // namespace commands
