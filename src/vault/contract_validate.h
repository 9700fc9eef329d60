#pragma once
// The front end's "validate this vault" request. A vault's own scripts are
// never run: files in a vault are untrusted data, so the answer only says
// whether the vault brings a validator of its own.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "base/result.h"

namespace vault {

struct ValidationResult {
  bool ok = true;
  bool skipped = true;
  std::string stdout_text;
  std::uint32_t errors = 0;
  std::uint32_t warnings = 0;
};

inline constexpr std::string_view kScriptNotRun =
    "Library script not run — Velkin treats files in a vault as untrusted data. Use the vault's own trusted "
    "tooling to validate it.";
inline constexpr std::string_view kNoSafeValidator = "No built-in safe validator is available for this library yet.";

// {ok, skipped, stdout, errors, warnings} in that order.
base::OrderedJson to_json(const ValidationResult& result);

// The answer for a root already resolved to its canonical folder.
ValidationResult validate_resolved_root(const std::filesystem::path& root);

// Turns the root the front end sent into the canonical folder of a
// registered vault root, or fails with the resolver's sentence.
using RootResolver = std::function<base::Result<std::filesystem::path>(std::string_view root)>;

// The body of the validate command: resolve, then answer without running
// anything.
base::Result<ValidationResult> tavrin_validate_blocking(const RootResolver& resolve_root, std::string_view root);

}  // namespace vault
