#include "workspace/reply_records.h"

#include "base/sys_error.h"

#include <fmt/format.h>

#include <system_error>

#include "base/strict_json.h"

namespace workspace {
namespace {

base::OrderedJson optional_text(const std::optional<std::string>& text) {
  return text ? base::OrderedJson(*text) : base::OrderedJson(nullptr);
}

base::OrderedJson ordered_nodes(const std::vector<ReferenceNode>& nodes) {
  base::OrderedJson out = base::OrderedJson::array();
  for (const auto& node : nodes) {
    if (const auto* folder = std::get_if<ReferenceFolder>(&node.value)) {
      base::OrderedJson object = base::OrderedJson::object();
      object["folder"] = folder->folder;
      object["children"] = ordered_nodes(folder->children);
      out.push_back(std::move(object));
    } else {
      base::OrderedJson object = base::OrderedJson::object();
      object["note"] = std::get<ReferenceLeaf>(node.value).note;
      out.push_back(std::move(object));
    }
  }
  return out;
}

base::Result<std::string> pretty_text(const base::OrderedJson& value) {
  try {
    return value.dump(2, ' ', false, nlohmann::detail::error_handler_t::strict);
  } catch (const std::exception& error) {
    return base::fail(base::json_error_text(error));
  }
}

}  // namespace

base::OrderedJson to_json(const RemoteAgentStatus& status) {
  base::OrderedJson out = base::OrderedJson::object();
  out["paired"] = status.paired;
  out["active"] = status.active;
  out["connected"] = status.connected;
  out["relayUrl"] = optional_text(status.relay_url);
  out["lastError"] = optional_text(status.last_error);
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
  out["origin"] = optional_text(meta.origin);
  out["kind"] = meta.kind;
  out["revision"] = revision;
  return out;
}

std::string compact(const base::OrderedJson& value) {
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

base::Result<std::string> reference_manifest_to_json(const ReferenceManifest& manifest) {
  base::OrderedJson out = base::OrderedJson::object();
  out["version"] = manifest.version;
  out["tree"] = ordered_nodes(manifest.tree);
  return pretty_text(out);
}

base::Result<std::string> views_manifest_to_json(const ViewsManifest& manifest) {
  base::OrderedJson views = base::OrderedJson::array();
  for (const auto& view : manifest.views) {
    base::OrderedJson entry = base::OrderedJson::object();
    entry["name"] = view.name;
    entry["tree"] = ordered_nodes(view.tree);
    views.push_back(std::move(entry));
  }
  base::OrderedJson out = base::OrderedJson::object();
  out["version"] = manifest.version;
  out["views"] = std::move(views);
  return pretty_text(out);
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

std::string io_error_to_string(int error_number) { return base::system_error_text(error_number); }

std::string read_saved_note_error(std::string_view path, int error_number) {
  return fmt::format("read saved note {}: {}", path, io_error_to_string(error_number));
}

}  // namespace workspace
