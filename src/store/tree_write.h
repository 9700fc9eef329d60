#pragma once
// Writing the Main and views records into the texts stored in
// .velkin/main.json and .velkin/views.json: two-space pretty JSON, `version`
// first, folders as `folder` then `children`, views as `name` then `tree`, no
// trailing line feed. A text that cannot be written (a name that is not valid
// UTF-8) gives the writer's description instead.
#include <string>

#include "base/result.h"
#include "store/records_tree.h"

namespace store {

base::Result<std::string> reference_manifest_to_json(const ReferenceManifest& manifest);
base::Result<std::string> views_manifest_to_json(const ViewsManifest& manifest);

}  // namespace store
