/*
 * Builds the Content-Security-Policy text for pages. Each policy starts from a fresh copy of the
 * same eight directives, has sources appended to some of them where needed, and is then joined
 * into one string.
 */
#include "shell/content_security.h"

#include <array>
#include <utility>

#include "shell/app_protocols.h"
#include "shell/asset_set.h"

namespace shell {
namespace {

struct PolicyDirective {
  std::string_view name;
  std::string sources;
};

std::array<PolicyDirective, 8> production_policy_directives() {
  const std::string assets(kAssetOrigins);
  return {{
      {"default-src", "'self'"},
      {"script-src", "'self'"},
      {"style-src", "'self' 'unsafe-inline'"},
      {"img-src", "'self' " + assets + " blob: data:"},
      {"font-src", "'self' data:"},
      {"media-src", "'self' " + assets + " blob: data:"},
      {"frame-src", "'self' " + assets},
      {"connect-src", std::string(kIpcOrigins)},
  }};
}

// The name has to be one of the eight above; any other reaches std::unreachable, which is
// undefined behaviour.
PolicyDirective& policy_directive(std::array<PolicyDirective, 8>& directives, std::string_view name) {
  for (PolicyDirective& d : directives)
    if (d.name == name) return d;
  std::unreachable();
}

std::string render_policy(const std::array<PolicyDirective, 8>& directives) {
  std::string policy;
  for (const PolicyDirective& d : directives) {
    // Puts the separator between directives only, giving "default-src 'self'; script-src 'self';
    // ..." with none at the end.
    if (!policy.empty()) policy += "; ";
    policy += d.name;
    policy += ' ';
    policy += d.sources;
  }
  return policy;
}

}  // namespace

std::string production_policy() { return render_policy(production_policy_directives()); }

std::string development_policy() {
  auto directives = production_policy_directives();
  policy_directive(directives, "script-src").sources += " 'unsafe-inline' 'unsafe-eval'";
  policy_directive(directives, "connect-src").sources += " " + std::string(kDevServerOrigins);
  return render_policy(directives);
}

// The address is not used: each page gets the same policy.
std::string page_policy(std::string_view) {
  auto directives = production_policy_directives();
  std::string& scripts = policy_directive(directives, "script-src").sources;
  for (const std::string& hash : asset_script_hashes()) {
    // Sources are separated by spaces, so the list grows to "'self' 'sha256-...' 'sha256-...'".
    scripts += ' ';
    scripts += hash;
  }
  return render_policy(directives);
}

}  // namespace shell
