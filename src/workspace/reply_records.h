#pragma once
// Records shared by several command replies and stored files, in the exact
// JSON form the front end and the vault's files depend on. Replies are
// compact, keys in the order declared here, every key always present (absent
// optional texts are null); the Main and views files are pretty-printed.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "store/records_tree.h"
#include "workspace/metrics.h"
#include "workspace/records.h"

namespace workspace {

// Reply of the remote_agent_ status commands (development builds only).
struct RemoteAgentStatus {
  bool paired = false;
  bool active = false;
  bool connected = false;
  std::optional<std::string> relay_url;
  std::optional<std::string> last_error;
};

struct BodyRevision {
  std::string body;
  std::string revision;
};

struct ContentsRevision {
  std::string contents;
  std::string revision;
};

base::OrderedJson to_json(const RemoteAgentStatus& status);
base::OrderedJson to_json(const BodyRevision& reply);
base::OrderedJson to_json(const ContentsRevision& reply);
// The note summary record in its own key order, then "revision".
base::OrderedJson note_meta_reply(const NoteMetaRecord& meta, std::string_view revision);

// The compact text of a reply: no blanks or line breaks, non-ASCII as UTF-8.
std::string compact(const base::OrderedJson& value);

// The texts stored in .velkin/main.json and .velkin/views.json: two-space
// pretty JSON, `version` first, folders as `folder` then `children`, views as
// `name` then `tree`, no trailing line feed.
base::Result<std::string> reference_manifest_to_json(const ReferenceManifest& manifest);
base::Result<std::string> views_manifest_to_json(const ViewsManifest& manifest);

// {"contentType", "managedFrontmatter", "metrics": {ten counts}, "titleRule"},
// keys in byte order at every level.
base::Json note_stats_to_value(const DocumentStats& stats);

// The system's error text: its description and " (os error N)".
std::string io_error_to_string(int error_number);
// "read saved note {}: {}" with the path and the system's error text.
std::string read_saved_note_error(std::string_view path, int error_number);

}  // namespace workspace
