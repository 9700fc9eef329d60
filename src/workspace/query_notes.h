#pragma once
// `notes query`: the notes of one root that an outside agent may see and that
// satisfy every clause of a query, in listing order, at most 100.
#include <cstddef>
#include <string_view>

#include "base/result.h"
#include "workspace/agent_roots.h"
#include "workspace/records.h"

namespace workspace {

inline constexpr std::size_t kMaxQueryRows = 100;

// Errors: the query's parse sentences (before any note is read), the store's
// listing and path errors. Notes a remote reader may not have never match.
base::Result<QueryResult> query_notes(OpenRoot& root, std::string_view query, std::size_t limit);

}  // namespace workspace
