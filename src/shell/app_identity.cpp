/*
 * Copies the program's literals into owning records; package_info alone parses the version text,
 * so app_identity also accepts text that package_info refuses with the parser's error.
 */
#include "shell/app_identity.h"

namespace shell {

AppIdentity app_identity(std::string_view version_text) {
  return AppIdentity{std::string(kProductName), std::string(version_text), std::string(kIdentifier)};
}

base::Result<PackageInfo> package_info(std::string_view version_text) {
  auto version = parse_semantic_version(version_text);
  if (!version) return base::fail(version.error());
  return PackageInfo{std::string(kProductName), std::move(*version), std::string(kAuthors),
                     std::string(kDescription), std::string(kProductName)};
}

}  // namespace shell
