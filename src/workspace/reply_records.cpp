/*
 * Builds the JSON of command replies in two styles. Status and revision replies use ordered
 * objects, where the order of the assignments is the order of the keys; the note statistics use
 * the key-sorted type, so they can be nested in the agent records.
 */
#include "workspace/reply_records.h"
#include "base/json.h"

namespace workspace {
base::OrderedJson to_json(const RemoteAgentStatus& status) {
  // Moving an assignment below changes the reply's key order, which the front end depends on.
  base::OrderedJson out = base::OrderedJson::object();
  out["paired"] = status.paired;
  out["active"] = status.active;
  out["connected"] = status.connected;
  // A missing text is written as null, so the key stays present.
  out["relayUrl"] = base::value_or_null(status.relay_url);
  out["lastError"] = base::value_or_null(status.last_error);
  return out;
}

base::OrderedJson to_json(const BodyRevision& reply) {
  base::OrderedJson out = base::OrderedJson::object();
  out["body"] = reply.body;
  out["revision"] = reply.revision;
  return out;
}

base::OrderedJson to_json(const ContentsRevision& reply) {
  base::OrderedJson out = base::OrderedJson::object();
  out["contents"] = reply.contents;
  out["revision"] = reply.revision;
  return out;
}

// The revision is handed to the store's writer, which produces the whole object, so nothing is
// added here.
base::OrderedJson note_meta_reply(const NoteMetaRecord& meta, std::string_view revision) {
  return store::to_ordered_json(meta, revision);
}

// Only the metrics vary with the note; the other three members are constants. The listing order
// here has no effect on the output, since base::Json sorts its keys.
base::Json note_stats_to_value(const DocumentStats& s) {
  base::Json metrics{{"characters", s.characters},
                     {"words", s.words},
                     {"lines", s.lines},
                     {"headings", s.headings},
                     {"links", s.links},
                     {"wikilinks", s.wikilinks},
                     {"tasks", s.tasks},
                     {"openTasks", s.open_tasks},
                     {"fencedCodeBlocks", s.fenced_code_blocks},
                     {"estimatedReadingMinutes", s.estimated_reading_minutes}};
  return base::Json{{"contentType", kDocumentContentType},
                    {"managedFrontmatter", kManagedFrontmatter},
                    {"metrics", std::move(metrics)},
                    {"titleRule", kTitleRule}};
}

}  // namespace workspace
