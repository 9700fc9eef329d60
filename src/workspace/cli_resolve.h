#pragma once
// The item resolution of the headless write verbs: the reference and the
// --root value against a fresh read of the headless configuration.
#include <optional>
#include <string>

#include "base/result.h"
#include "workspace/agent_roots.h"

namespace workspace::cli_ops {

base::Result<ResolvedItem> resolve_for_cli(const std::optional<std::string>& root, const std::string& reference);

}  // namespace workspace::cli_ops
