#pragma once
// Records shared by several command replies, in the exact JSON form the front
// end depends on. Replies are compact, keys in the order declared here, every
// key always present (absent optional texts are null).
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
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

// {"contentType", "managedFrontmatter", "metrics": {ten counts}, "titleRule"},
// keys in byte order at every level.
base::Json note_stats_to_value(const DocumentStats& stats);

}  // namespace workspace
