#pragma once
// The headless command line: one workspace operation per run, answered as a
// JSON value or an error sentence. The application shell prints the value or
// the error object and picks the exit status; nothing here writes to the
// standard streams.
#include <span>
#include <string>

#include "base/json_fwd.h"
#include "base/result.h"
#include "workspace/cli_context.h"

namespace workspace {

// `args` starts at the verb (the program path is not part of it).
base::Result<base::Json> run_cli(std::span<const std::string> args, const CliContext& context = {});

}  // namespace workspace
