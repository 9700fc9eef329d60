#pragma once
// Inside the note operations: the guarded body replacement with the store's
// own record, for callers that go on with the note's local id (rename).
#include <string_view>

#include "base/result.h"
#include "store/note_meta.h"
#include "workspace/agent_roots.h"

namespace workspace::detail {

[[nodiscard]] base::Result<store::NoteMeta> replace_body(OpenRoot& root, std::string_view reference,
                                                          std::string_view body, std::string_view expected_revision);

}  // namespace workspace::detail
