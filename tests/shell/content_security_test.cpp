// The two content security policies, character for character, and the page
// policy that carries the embedded scripts' hashes.
#include <gtest/gtest.h>

#include "shell/asset_set.h"
#include "shell/content_security.h"

namespace {

constexpr std::string_view kProduction =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' asset: http://asset.localhost blob: data:; font-src 'self' data:; "
    "media-src 'self' asset: http://asset.localhost blob: data:; frame-src 'self' asset: http://asset.localhost; "
    "connect-src ipc: http://ipc.localhost";

// Differs from production only by inline and eval in script-src and by two localhost sources in
// connect-src. These add 30 and 42 characters, the 72 between the expected lengths of 299 and 371.
constexpr std::string_view kDevelopment =
    "default-src 'self'; script-src 'self' 'unsafe-inline' 'unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' asset: http://asset.localhost blob: data:; font-src 'self' data:; "
    "media-src 'self' asset: http://asset.localhost blob: data:; frame-src 'self' asset: http://asset.localhost; "
    "connect-src ipc: http://ipc.localhost ws://localhost:1420 http://localhost:1420";

TEST(ContentSecurity, PoliciesAreExact) {
  EXPECT_EQ(shell::production_policy(), kProduction);
  EXPECT_EQ(shell::production_policy().size(), 299u);
  EXPECT_EQ(shell::development_policy(), kDevelopment);
  EXPECT_EQ(shell::development_policy().size(), 371u);
}

TEST(ContentSecurity, PagePolicyAddsEveryScriptHashToScriptSrcOnly) {
  const auto& hashes = shell::asset_script_hashes();
  // With no hashes the page policy would equal the production one, and the comparison would prove
  // nothing.
  ASSERT_FALSE(hashes.empty());
  std::string script_src = "script-src 'self'";
  for (const std::string& hash : hashes) script_src += " " + hash;
  std::string want(kProduction);
  // The directive occurs once in the policy, so only script-src changes. The hashes follow 'self'
  // in the order of the table, with one space before each.
  want.replace(want.find("script-src 'self'"), std::string_view("script-src 'self'").size(), script_src);
  EXPECT_EQ(shell::page_policy("/index.html"), want);
}

}  // namespace
