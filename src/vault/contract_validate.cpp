#include "vault/contract_validate.h"

#include <sys/stat.h>

namespace tavrin {

base::OrderedJson to_json(const ValidationResult& result) {
  base::OrderedJson out = base::OrderedJson::object();
  out["ok"] = result.ok;
  out["skipped"] = result.skipped;
  out["stdout"] = result.stdout_text;
  out["errors"] = result.errors;
  out["warnings"] = result.warnings;
  return out;
}

ValidationResult validate_resolved_root(const std::filesystem::path& root) {
  struct stat info {};
  const std::filesystem::path script = root / "scripts" / "validate.ts";
  bool has_script = ::stat(script.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  ValidationResult result;
  result.stdout_text = std::string(has_script ? kScriptNotRun : kNoSafeValidator);
  return result;
}

base::Result<ValidationResult> tavrin_validate_blocking(const RootResolver& resolve_root, std::string_view root) {
  auto resolved = resolve_root(root);
  if (!resolved) return base::fail(resolved.error());
  return validate_resolved_root(*resolved);
}

}  // namespace tavrin
