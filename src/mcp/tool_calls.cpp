/*
 * Runs one named tool against the workspace and turns the outcome into JSON. call_tool finds the
 * name in kTools, wraps the arguments and context in a temporary ToolCall, and passes it to the
 * matching tool function. ToolCall reads typed arguments and opens roots or resolves items; the
 * tool functions are chains of VELKIN_TRY steps, where the first failure ends the call with its
 * own sentence. Required arguments and lookups therefore come before the workspace operation that
 * uses them. The Main and view tools mostly answer with a fresh listing, while the note and board
 * tools mostly answer with the item read again.
 */
#include "mcp/tool_calls.h"
#include "base/json.h"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "mcp/tool_catalogue.h"
#include "platform/launcher.h"
#include "workspace/agent_reads.h"
#include "workspace/agent_roots.h"
#include "workspace/boards.h"
#include "workspace/main_operations.h"
#include "workspace/note_operations.h"
#include "workspace/open_requests.h"
#include "workspace/query_notes.h"
#include "workspace/reply_records.h"
#include "workspace/workspace_metrics.h"

namespace mcp {
namespace {

using base::Json;
using Reply = base::Result<Json>;

// The parent used when a call names none. It serves for positions inside a named view as well as
// inside Main, so mainParent, viewParent and parent share this one default.
constexpr std::string_view kTopOfMain = "main:";

// Default and cap of one count argument.
struct CountRule {
  // Returned as it stands, without being lowered to the cap, so a rule's fallback must itself lie
  // within its cap.
  std::uint64_t fallback;
  std::uint64_t cap;
};
constexpr CountRule kListLimit{100, workspace::kMaxListedItems};
constexpr CountRule kSearchLimit{30, workspace::kMaxSearchHits};
constexpr CountRule kQueryLimit{50, workspace::kMaxQueryRows};
// The cap is the type's maximum, so an offset is never lowered. One past the end of the note
// reaches read_note_result, which answers it with an empty page.
constexpr CountRule kReadOffset{0, std::numeric_limits<std::uint64_t>::max()};
// With these values a maxChars of 80000 becomes 50000, while -3, 2.5, "900" or no value at all
// gives 20000.
constexpr CountRule kReadChars{kReadNoteDefaultChars, kReadNoteMaxChars};

// One call's arguments, environment and launcher.
class ToolCall {
 public:
  // The environment is held by value, taken from the context or read from the process, so one call
  // works with a single environment from start to end. The root id is read once here, and a rootId
  // that is not a string leaves it unset.
  ToolCall(const Json& arguments, const ToolContext& context)
      : arguments_(arguments),
        env_(context.environment ? *context.environment : workspace::HeadlessEnvironment::from_process()),
        launcher_(context.launcher ? *context.launcher : platform::system_launcher()),
        root_id_(text("rootId")) {}

  const workspace::HeadlessEnvironment& env() const { return env_; }
  platform::Launcher& launcher() const { return launcher_; }

  // Gives a pointer into the caller's JSON, or null when the name is absent or the arguments are
  // not an object. A member whose value is JSON null still gives a pointer, so callers must test
  // the type too; text and count do this and treat such a value as absent.
  const Json* member(std::string_view name) const {
    if (!arguments_.is_object()) return nullptr;
    auto found = arguments_.find(name);
    return found == arguments_.end() ? nullptr : &*found;
  }

  std::optional<std::string> text(std::string_view name) const {
    const Json* value = member(name);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
  }

  // Builds on text, so a missing member and one of the wrong type get the same sentence: a query
  // of 5 fails with "query is required", just as no query does. An empty string passes and is left
  // to the workspace operation to judge.
  base::Result<std::string> required(std::string_view name) const {
    auto value = text(name);
    if (!value) return base::fail(fmt::format("{} is required", name));
    return std::move(*value);
  }

  std::string text_or(std::string_view name, std::string_view fallback) const {
    return text(name).value_or(std::string(fallback));
  }

  std::uint64_t count(std::string_view name, CountRule rule) const {
    const Json* value = member(name);
    if (value == nullptr) return rule.fallback;
    if (value->is_number_unsigned()) return std::min(value->get<std::uint64_t>(), rule.cap);
    // Reached by integers held in signed form. The sign is tested before the cast, because -1 cast
    // to unsigned would become the largest value and then be lowered to the cap instead of giving
    // the fallback.
    if (value->is_number_integer()) {
      auto signed_value = value->get<std::int64_t>();
      if (signed_value < 0) return rule.fallback;
      return std::min(static_cast<std::uint64_t>(signed_value), rule.cap);
    }
    return rule.fallback;
  }

  // The root rootId names ("default" when none).
  base::Result<workspace::OpenRoot> open_named() const { return open_root(root_id_, env_); }
  // The root "default", whatever rootId says.
  base::Result<workspace::OpenRoot> open_default() const { return open_root(std::nullopt, env_); }
  // The item `reference` names, in the root rootId (or its own prefix) names.
  base::Result<workspace::ResolvedItem> resolve(std::string_view reference) const {
    return resolve_item(reference, root_id_, env_);
  }

 private:
  // Only a reference is kept, so a ToolCall must not outlive the arguments it was built from.
  // call_tool builds it as a temporary that lives just as long as the tool runs.
  const Json& arguments_;
  workspace::HeadlessEnvironment env_;
  platform::Launcher& launcher_;
  // Must stay declared after arguments_: members are initialised in declaration order, and the
  // constructor fills this one by calling text, which reads arguments_.
  std::optional<std::string> root_id_;
};

// `expression` yields a Result; its error ends the tool with that sentence.
#define VELKIN_TRY(var, expression)                          \
  auto var = (expression);                                   \
  if (!var) return base::fail(std::move(var).error())

// Reads Main from a root that is already open. The place, move and remove tools end here, so the
// client gets the tree as it stands after the change.
Reply main_listing(workspace::OpenRoot& root, const ToolCall& call) {
  VELKIN_TRY(main, read_main_for_agents(root, call.env()));
  return store::to_json(*main);
}

// The counterpart of main_listing for views; creating, renaming, deleting, assigning and
// unassigning all end here.
Reply views_listing(workspace::OpenRoot& root, const ToolCall& call) {
  VELKIN_TRY(views, list_views(root, call.env()));
  return store::to_json(*views);
}

// The note document after a write, read by the written record's local id.
Reply read_written_note(workspace::OpenRoot& root, const workspace::NoteMetaRecord& written, const ToolCall& call) {
  // The written record's id is first turned into the root's local id, which is the form
  // note_metrics is given here.
  VELKIN_TRY(local, local_item_id(root, written.id, call.env()));
  VELKIN_TRY(document, note_metrics(root, *local));
  return workspace::to_json(*document);
}

// The compact board read with the raw scene text taken out: agents get the
// outline, never the Excalidraw JSON.
Reply board_without_scene(workspace::OpenRoot& root, std::string_view reference) {
  VELKIN_TRY(read, read_board(root, reference));
  Json out = to_json(*read);
  // Only the body inside "board" is erased; the other fields stay. A reply with no "board" object
  // is passed through unchanged, so the lookup needs no error of its own.
  if (auto board = out.find("board"); board != out.end() && board->is_object()) board->erase("body");
  return out;
}

// Assigns a freshly created item to a view of the default root; the item
// stays created when this fails.
base::Status assign_new_item(const ToolCall& call, std::string_view local_id) {
  auto view = call.text("view");
  // No view asked for is a success, so the create tools can call this unconditionally. viewParent
  // is read only past this point and has no effect without a view.
  if (!view) return {};
  VELKIN_TRY(root, call.open_default());
  VELKIN_TRY(assigned, workspace::set_item_view(*root, local_id, view, call.text_or("viewParent", kTopOfMain)));
  return {};
}

Reply tool_status(const ToolCall& call) {
  VELKIN_TRY(roots, workspace::list_roots(call.env()));
  Json list = Json::array();
  for (const auto& root : *roots) list.push_back(workspace::to_json(root));
  return Json{{"roots", std::move(list)}, {"policy", safety_contract()}};
}

Reply tool_metrics(const ToolCall& call) {
  VELKIN_TRY(root, call.open_named());
  // The trees are handed to metrics as a callback rather than as values. A failure of either
  // listing comes back as the callback's error, and metrics decides what to do with it.
  auto read_trees = [&call](workspace::OpenRoot& open) -> base::Result<workspace::AgentTrees> {
    VELKIN_TRY(main, read_main_for_agents(open, call.env()));
    VELKIN_TRY(views, list_views(open, call.env()));
    return workspace::AgentTrees{std::move(main->tree), std::move(views->views)};
  };
  VELKIN_TRY(counts, workspace::metrics(*root, read_trees));
  return workspace::to_json(*counts);
}

Reply tool_list(const ToolCall& call) {
  VELKIN_TRY(root, call.open_named());
  VELKIN_TRY(listing, workspace::list_items(*root, call.count("limit", kListLimit)));
  return workspace::to_json(*listing);
}

Reply tool_search(const ToolCall& call) {
  // The root is opened before the query is read, so a call with a bad root and no query reports
  // the root.
  VELKIN_TRY(root, call.open_named());
  VELKIN_TRY(query, call.required("query"));
  VELKIN_TRY(hits, workspace::search_notes(*root, *query, call.count("limit", kSearchLimit)));
  return workspace::to_json(*hits);
}

Reply tool_query(const ToolCall& call) {
  VELKIN_TRY(root, call.open_named());
  VELKIN_TRY(query, call.required("query"));
  VELKIN_TRY(result, workspace::query_notes(*root, *query, call.count("limit", kQueryLimit)));
  return workspace::to_json(*result);
}

Reply tool_read_note(const ToolCall& call) {
  VELKIN_TRY(id, call.required("id"));
  // The resolved item carries its own open root. Later steps must use item->root and item->id
  // together, since a prefix in the reference can name a root other than the one rootId names.
  VELKIN_TRY(item, call.resolve(*id));
  VELKIN_TRY(document, workspace::note_metrics(item->root, item->id));
  return read_note_result(*document, call.count("offset", kReadOffset), call.count("maxChars", kReadChars));
}

Reply tool_create_note(const ToolCall& call) {
  VELKIN_TRY(root, call.open_named());
  VELKIN_TRY(title, call.required("title"));
  VELKIN_TRY(created,
             workspace::create_note(*root, *title, call.text_or("body", ""), call.text_or("mainParent", kTopOfMain)));
  // create_note answers with a record, whose id is translated before the assignment and the final
  // read can use it.
  VELKIN_TRY(local, workspace::local_item_id(*root, created->id, call.env()));
  VELKIN_TRY(assigned, assign_new_item(call, *local));
  // Read last, so the revision handed back is that of the note after any view assignment. A
  // revision taken earlier could be stale if the assignment touched the note.
  VELKIN_TRY(document, workspace::note_metrics(*root, *local));
  return workspace::to_json(*document);
}

Reply tool_update_note(const ToolCall& call) {
  VELKIN_TRY(id, call.required("id"));
  VELKIN_TRY(item, call.resolve(*id));
  VELKIN_TRY(body, call.required("body"));
  VELKIN_TRY(revision, call.required("expectedRevision"));
  VELKIN_TRY(written, workspace::check_note_writable(item->root, item->id, *body, *revision));
  return read_written_note(item->root, *written, call);
}

Reply tool_patch_note(const ToolCall& call) {
  VELKIN_TRY(id, call.required("id"));
  VELKIN_TRY(item, call.resolve(*id));
  VELKIN_TRY(old_text, call.required("oldText"));
  // An empty newText counts as present, so a call can ask to replace a span with nothing.
  VELKIN_TRY(new_text, call.required("newText"));
  VELKIN_TRY(revision, call.required("expectedRevision"));
  VELKIN_TRY(written, workspace::patch_note(item->root, item->id, *old_text, *new_text, *revision));
  return read_written_note(item->root, *written, call);
}

Reply tool_move_note(const ToolCall& call) {
  VELKIN_TRY(id, call.required("id"));
  VELKIN_TRY(item, call.resolve(*id));
  VELKIN_TRY(folder, call.required("folder"));
  VELKIN_TRY(moved, workspace::move_note(item->root, item->id, *folder));
  return workspace::to_json(*moved);
}

Reply tool_list_main(const ToolCall& call) {
  VELKIN_TRY(root, call.open_default());
  return main_listing(*root, call);
}

// Only the exact word "disk" asks for a physical folder; anything else
// makes a Main folder in the default root.
Reply tool_create_folder(const ToolCall& call) {
  VELKIN_TRY(name, call.required("name"));
  // Comparing the optional with the word covers both cases: an absent scope is unequal, and so is
  // "Disk". rootId matters only inside this branch.
  if (call.text("scope") == "disk") {
    VELKIN_TRY(root, call.open_named());
    // The parent is passed on as an optional with no "main:" default, because that default names a
    // place in Main and not a physical folder.
    VELKIN_TRY(folder, workspace::create_disk_folder(*root, *name, call.text("parent")));
    return workspace::to_json(*folder);
  }
  VELKIN_TRY(root, call.open_default());
  VELKIN_TRY(id, workspace::create_main_folder(*root, *name, call.text_or("parent", kTopOfMain)));
  return workspace::main_folder_object(*id);
}

Reply tool_place_in_main(const ToolCall& call) {
  VELKIN_TRY(root, call.open_default());
  VELKIN_TRY(id, call.required("id"));
  VELKIN_TRY(placed, workspace::place_in_main(*root, *id, call.text_or("parent", kTopOfMain)));
  return main_listing(*root, call);
}

Reply tool_move_in_main(const ToolCall& call) {
  VELKIN_TRY(root, call.open_default());
  VELKIN_TRY(id, call.required("id"));
  // Unlike tool_place_in_main, a move has no default parent. A call that leaves it out is refused
  // rather than sending the item to the top.
  VELKIN_TRY(parent, call.required("parent"));
  VELKIN_TRY(moved, workspace::move_in_main(*root, *id, *parent));
  return main_listing(*root, call);
}

Reply tool_remove_from_main(const ToolCall& call) {
  VELKIN_TRY(root, call.open_default());
  VELKIN_TRY(id, call.required("id"));
  VELKIN_TRY(removed, workspace::remove_from_main(*root, *id));
  return main_listing(*root, call);
}

Reply tool_list_views(const ToolCall& call) {
  VELKIN_TRY(root, call.open_default());
  return views_listing(*root, call);
}

Reply tool_create_view(const ToolCall& call) {
  VELKIN_TRY(root, call.open_default());
  VELKIN_TRY(name, call.required("name"));
  VELKIN_TRY(created, workspace::create_view(*root, *name));
  return views_listing(*root, call);
}

Reply tool_rename_view(const ToolCall& call) {
  VELKIN_TRY(root, call.open_default());
  VELKIN_TRY(name, call.required("name"));
  VELKIN_TRY(next_name, call.required("nextName"));
  VELKIN_TRY(renamed, workspace::rename_view(*root, *name, *next_name));
  return views_listing(*root, call);
}

Reply tool_delete_view(const ToolCall& call) {
  VELKIN_TRY(root, call.open_default());
  VELKIN_TRY(name, call.required("name"));
  VELKIN_TRY(deleted, workspace::delete_view(*root, *name));
  return views_listing(*root, call);
}

Reply tool_assign_view(const ToolCall& call) {
  VELKIN_TRY(root, call.open_default());
  VELKIN_TRY(id, call.required("id"));
  VELKIN_TRY(view, call.required("view"));
  VELKIN_TRY(assigned, workspace::set_item_view(*root, *id, *view, call.text_or("parent", kTopOfMain)));
  return views_listing(*root, call);
}

Reply tool_unassign_view(const ToolCall& call) {
  VELKIN_TRY(root, call.open_default());
  VELKIN_TRY(id, call.required("id"));
  // The same operation as tool_assign_view, called with no view name, which is how an assignment
  // is cleared.
  VELKIN_TRY(unassigned, workspace::set_item_view(*root, *id, std::nullopt, kTopOfMain));
  return views_listing(*root, call);
}

Reply tool_create_view_folder(const ToolCall& call) {
  VELKIN_TRY(root, call.open_default());
  VELKIN_TRY(view, call.required("view"));
  VELKIN_TRY(name, call.required("name"));
  VELKIN_TRY(id, workspace::create_view_folder(*root, *view, *name, call.text_or("parent", kTopOfMain)));
  return workspace::folder_id_object(*id);
}

Reply tool_read_board(const ToolCall& call) {
  VELKIN_TRY(id, call.required("id"));
  VELKIN_TRY(item, call.resolve(*id));
  return board_without_scene(item->root, item->id);
}

Reply tool_create_board(const ToolCall& call) {
  VELKIN_TRY(root, call.open_named());
  VELKIN_TRY(name, call.required("name"));
  VELKIN_TRY(created, workspace::create_board(*root, *name, call.text_or("description", ""), call.text_or("tags", ""),
                                   call.text_or("mainParent", kTopOfMain)));
  // create_board's result is used directly as the local id, without the translation step
  // tool_create_note needs.
  VELKIN_TRY(assigned, assign_new_item(call, *created));
  return board_without_scene(*root, *created);
}

// The arguments are checked before the board is looked up: id, then the
// action array; the revision after resolution.
Reply tool_apply_board(const ToolCall& call) {
  VELKIN_TRY(id, call.required("id"));
  const Json* actions = call.member("actions");
  if (actions == nullptr || !actions->is_array()) return base::fail("actions must be an array");
  VELKIN_TRY(item, call.resolve(*id));
  VELKIN_TRY(revision, call.required("expectedRevision"));
  // The arguments are const, so the actions are copied into the vector that apply_board_actions
  // takes. Description and tags go along as optionals, which keeps an absent text distinct from an
  // empty one; tool_create_board turns an absent one into "".
  std::vector<Json> list(actions->begin(), actions->end());
  VELKIN_TRY(written,
             workspace::apply_board_actions(item->root, item->id, list, *revision, call.text("description"), call.text("tags")));
  // The result of the write serves only as a success check. The board is read again, so the reply
  // describes what is now stored.
  return board_without_scene(item->root, item->id);
}

Reply tool_open(const ToolCall& call) {
  VELKIN_TRY(id, call.required("id"));
  VELKIN_TRY(item, call.resolve(*id));
  // An absent kind, or one that is not a string, is sent as "note".
  return workspace::request_open(item->root, item->id, call.text_or("kind", "note"), call.launcher());
}

#undef VELKIN_TRY

struct ToolEntry {
  std::string_view name;
  Reply (*run)(const ToolCall&);
};

// The array size is fixed by kToolCount. An extra row does not compile, but a missing one would
// leave an entry with an empty name and a null function, which an empty tool name would match.
// Change the count, this table and the catalogue together.
constexpr std::array<ToolEntry, kToolCount> kTools{{
    {"velkin_status", tool_status},
    {"velkin_metrics", tool_metrics},
    {"velkin_list", tool_list},
    {"velkin_search", tool_search},
    {"velkin_query", tool_query},
    {"velkin_read_note", tool_read_note},
    {"velkin_create_note", tool_create_note},
    {"velkin_update_note", tool_update_note},
    {"velkin_patch_note", tool_patch_note},
    {"velkin_move_note", tool_move_note},
    {"velkin_list_main", tool_list_main},
    {"velkin_create_folder", tool_create_folder},
    {"velkin_place_in_main", tool_place_in_main},
    {"velkin_move_in_main", tool_move_in_main},
    {"velkin_remove_from_main", tool_remove_from_main},
    {"velkin_list_views", tool_list_views},
    {"velkin_create_view", tool_create_view},
    {"velkin_rename_view", tool_rename_view},
    {"velkin_delete_view", tool_delete_view},
    {"velkin_assign_view", tool_assign_view},
    {"velkin_unassign_view", tool_unassign_view},
    {"velkin_create_view_folder", tool_create_view_folder},
    {"velkin_read_board", tool_read_board},
    {"velkin_create_board", tool_create_board},
    {"velkin_apply_board", tool_apply_board},
    {"velkin_open", tool_open},
}};

// The byte offset of the `index`-th character of `text` (its size when the
// text is shorter).
std::size_t byte_offset_of(std::string_view text, std::uint64_t index) {
  // Characters have different byte lengths, so the offset is found by stepping from the start. For
  // "aéb" and index 2, pos goes from 0 to 1 to 3, as é takes two bytes.
  std::size_t pos = 0;
  for (std::uint64_t seen = 0; seen < index && pos < text.size(); ++seen) base::next_code_point(text, pos);
  return pos;
}

}  // namespace

Reply call_tool(std::string_view name, const Json& arguments, const ToolContext& context) {
  for (const auto& tool : kTools) {
    // The ToolCall is built only once a name matches, so an unknown tool fails without reading the
    // environment or opening a root.
    if (tool.name == name) return tool.run(ToolCall(arguments, context));
  }
  return base::fail(fmt::format("unknown tool: {}", name));
}

Json read_note_result(const workspace::NoteDocument& document, std::uint64_t offset, std::uint64_t max_chars) {
  const std::string& body = document.note.body;
  const std::uint64_t total = base::code_point_count(body);
  // The sum is held at the maximum instead of wrapping. With an offset of 2^64-1 and 20000
  // characters, a wrapped end would be 19999, and nextOffset could then point back into a long
  // note.
  const std::uint64_t end =
      max_chars > std::numeric_limits<std::uint64_t>::max() - offset ? std::numeric_limits<std::uint64_t>::max()
                                                                      : offset + max_chars;
  std::string slice;
  // An offset at or past the end leaves the body empty, and nextOffset is null because end is then
  // at least total. Inside the branch, end is never below offset, so the subtraction cannot wrap.
  if (offset < total) {
    const std::size_t from = byte_offset_of(body, offset);
    // The second count starts at from, so its result is relative and is added to it. For the body
    // "héllo" with offset 1 and 3 characters, end is 4, from is 1 and to is 1 + 4 = 5, which gives
    // "éll" and a nextOffset of 4. Asking again from 4 gives "o" and null.
    const std::size_t to = from + byte_offset_of(std::string_view(body).substr(from), std::min(end, total) - offset);
    slice = body.substr(from, to - from);
  }
  const workspace::NoteRecord& note = document.note;
  return Json{
      {"note",
       {{"id", note.id},
        {"folderId", note.folder_id},
        {"diskFolderId", note.disk_folder_id},
        {"body", std::move(slice)},
        {"createdAt", note.created_at},
        {"updatedAt", note.updated_at},
        {"pinned", note.pinned},
        {"origin", base::value_or_null<Json>(note.origin)}}},
      {"revision", document.revision},
      {"document", workspace::note_stats_to_value(document.document)},
      {"deepLink", base::value_or_null<Json>(document.deep_link)},
      {"page",
       {{"offset", offset}, {"nextOffset", end < total ? Json(end) : Json(nullptr)}, {"totalChars", total}}},
  };
}

}  // namespace mcp
