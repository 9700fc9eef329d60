#pragma once
// Reading the Main and views files into their records. The text is read with
// the strict JSON reader (a repeated key makes it invalid), then each record
// is matched against its form: every declared key is required, unknown keys
// are ignored, `version` is an integer from 0 to 255. A node is a folder when
// it has both `folder` (text) and `children` (nodes), else a leaf when it has
// `note` (text); otherwise the whole text fails with
// "data did not match any variant of untagged enum ReferenceNode".
//
// Errors are the reader's own description, without a sentence around it:
// callers wrap them ("invalid Main manifest: {}", "invalid views manifest: {}").
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "base/result.h"
#include "store/records_tree.h"

namespace store {

inline constexpr std::string_view kNoNodeForm = "data did not match any variant of untagged enum ReferenceNode";

base::Result<ReferenceNode> parse_reference_node(const base::Json& value);
base::Result<ReferenceManifest> parse_reference_manifest(std::string_view text);
base::Result<ViewsManifest> parse_views_manifest(std::string_view text);

// "invalid Main manifest: {}" with the reader's description.
std::string main_manifest_error(std::string_view reader_error);

}  // namespace store
