#include "workspace/reply_records.h"

namespace workspace {
namespace {

base::OrderedJson ordered_optional_text(const std::optional<std::string>& text) {
  return text ? base::OrderedJson(*text) : base::OrderedJson(nullptr);
}

}  // namespace

base::OrderedJson to_json(const RemoteAgentStatus& status) {
  base::OrderedJson out = base::OrderedJson::object();
  out["paired"] = status.paired;
  out["active"] = status.active;
  out["connected"] = status.connected;
  out["relayUrl"] = ordered_optional_text(status.relay_url);
  out["lastError"] = ordered_optional_text(status.last_error);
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

base::OrderedJson note_meta_reply(const NoteMetaRecord& meta, std::string_view revision) {
  base::OrderedJson out = base::OrderedJson::object();
  out["id"] = meta.id;
  out["title"] = meta.title;
  out["snippet"] = meta.snippet;
  out["bodyEmpty"] = meta.body_empty;
  out["aliases"] = meta.aliases;
  out["folderId"] = meta.folder_id;
  out["diskFolderId"] = meta.disk_folder_id;
  out["createdAt"] = meta.created_at;
  out["updatedAt"] = meta.updated_at;
  out["pinned"] = meta.pinned;
  out["origin"] = ordered_optional_text(meta.origin);
  out["kind"] = meta.kind;
  out["revision"] = revision;
  return out;
}

std::string compact(const base::OrderedJson& value) {
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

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
