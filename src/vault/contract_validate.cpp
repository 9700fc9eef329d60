#include "vault/contract_validate.h"
#include "base/json.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/beneath.h"
#include "platform/path_ops.h"

namespace vault {

base::OrderedJson to_json(const ValidationResult& result) {
  base::OrderedJson out = base::OrderedJson::object();
  out["ok"] = result.ok;
  out["skipped"] = result.skipped;
  out["stdout"] = result.stdout_text;
  out["errors"] = result.errors;
  out["warnings"] = result.warnings;
  return out;
}

namespace {

// Whether the vault brings scripts/validate.ts. `scripts` is opened from the
// root's handle without following a link; a link at validate.ts itself is
// looked through (its target's type is all that is read), so a link to a
// file counts as the file.
bool has_validator_script(const std::filesystem::path& root) {
  auto dir = platform::files::RootDir::open(root);
  if (!dir) return false;
  auto scripts = platform::files::open_folder(*platform::files::BeneathPath(*dir).child("scripts"));
  if (!scripts) return false;
  auto info = platform::files::stat_in(scripts->get(), "validate.ts");
  return info && S_ISREG(info->mode);
}

}  // namespace

ValidationResult validate_resolved_root(const std::filesystem::path& root) {
  ValidationResult result;
  result.stdout_text = std::string(has_validator_script(root) ? kScriptNotRun : kNoSafeValidator);
  return result;
}

base::Result<ValidationResult> tavrin_validate_blocking(const RootResolver& resolve_root, std::string_view root) {
  auto resolved = resolve_root(root);
  if (!resolved) return base::fail(resolved.error());
  return validate_resolved_root(*resolved);
}

}  // namespace vault
