#pragma once
// Inside the Main and view operations: the edit frames that read a manifest
// under its lock file, let an edit change the record and write it back.
#include <functional>
#include <string_view>

#include "base/result.h"
#include "store/records_tree.h"
#include "workspace/agent_roots.h"

namespace workspace::detail {

// A guarded edit of the manifest `name` ("main" or "views"): under its lock,
// `edit` turns the text the store reads into the text to store (or fails),
// and the store's writer for that manifest stores it.
[[nodiscard]] base::Status edit_manifest(OpenRoot& root, std::string_view name,
                                         const std::function<base::Result<std::string>(std::string_view)>& edit);

// Main: "Main belongs to the default Velkin root", the read, "invalid Main
// manifest: {}", the edit's failure, the store's write_main.
[[nodiscard]] base::Status edit_main(OpenRoot& root,
                                     const std::function<base::Status(store::ReferenceManifest&)>& edit);

// The views record of a views file's text: blank or "{}" is the empty record,
// else "invalid views manifest: {}".
base::Result<store::ViewsManifest> parse_views_text(std::string_view text);

// Views: "named views belong to the default Velkin root", the read, the
// parse, the edit's failure, the store's write_views; the record as written.
[[nodiscard]] base::Result<store::ViewsManifest> edit_views(OpenRoot& root,
                                                   const std::function<base::Status(store::ViewsManifest&)>& edit);

}  // namespace workspace::detail
