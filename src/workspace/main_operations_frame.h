#pragma once
// Inside the Main and view operations: the edit frames that read a manifest
// under its lock file, let an edit change the record and write it back.
#include <functional>
#include <string_view>

#include "base/result.h"
#include "store/records_tree.h"
#include "workspace/agent_roots.h"

namespace workspace::detail {

// Runs `edit` while holding the lock of the vault-relative manifest `rel`.
base::Status with_manifest_lock(OpenRoot& root, std::string_view rel, const std::function<base::Status()>& edit);

// Main: "Main belongs to the default Velkin root", the read, "invalid Main
// manifest: {}", the edit's failure, the store's write_main.
base::Status edit_main(OpenRoot& root, const std::function<base::Status(ReferenceManifest&)>& edit);

// The views record of a views file's text: blank or "{}" is the empty record,
// else "invalid views manifest: {}".
base::Result<ViewsManifest> parse_views_text(std::string_view text);

// Views: "named views belong to the default Velkin root", the read, the
// parse, the edit's failure, the store's write_views; the record as written.
base::Result<ViewsManifest> edit_views(OpenRoot& root, const std::function<base::Status(ViewsManifest&)>& edit);

}  // namespace workspace::detail
