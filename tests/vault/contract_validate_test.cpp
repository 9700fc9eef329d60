/*
 * Checks that asking for a vault's validation does not execute the script stored in that vault,
 * but gives back a fixed text. A resolver supplied by the caller first turns the requested root
 * text into a folder. A refusal from the resolver ends the call, and otherwise the folder is
 * looked at for scripts/validate.ts and the answer says which case was met.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"
#include "base/json.h"
#include "vault/contract_validate.h"

namespace {
namespace fs = std::filesystem;

TEST(ContractValidate, NeverRunsTheVaultsScript) {
  testing_support::TempDir dir;
  // A script that would leave a trace if anything ran it.
  dir.write("vault/scripts/validate.ts", "require('fs').writeFileSync('ran', 'yes')\n");
  // The execute permission is set so that the missing trace cannot be explained by a script that
  // could not be started.
  fs::permissions(dir / "vault/scripts/validate.ts", fs::perms::owner_all);
  std::string asked;
  auto resolver = [&](std::string_view root) -> base::Result<fs::path> {
    // The folder returned differs from the text asked for, which shows that the check works on the
    // resolver's answer.
    asked = root;
    return dir / "vault";
  };
  auto result = vault::tavrin_validate_blocking(resolver, "/some/vault");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(asked, "/some/vault");
  EXPECT_EQ(vault::to_json(*result).dump(),
            std::string(R"({"ok":true,"skipped":true,"stdout":")") + std::string(vault::kScriptNotRun) +
                R"(","errors":0,"warnings":0})");
  // The script writes to a relative path, so its trace would land in the working directory of
  // whatever ran it; both likely places are examined.
  EXPECT_FALSE(fs::exists(dir / "vault/ran"));
  EXPECT_FALSE(fs::exists(dir / "ran"));
}

TEST(ContractValidate, AnswersWithoutAValidatorOrWithAFolderNamedLikeOne) {
  testing_support::TempDir dir;
  fs::create_directories(dir / "plain");
  EXPECT_EQ(vault::validate_resolved_root(dir / "plain").stdout_text, vault::kNoSafeValidator);
  // Here validate.ts is itself a folder, so a name that exists is not enough to count as a script.
  fs::create_directories(dir / "odd/scripts/validate.ts");
  EXPECT_EQ(vault::validate_resolved_root(dir / "odd").stdout_text, vault::kNoSafeValidator);
  // A link to a file counts as the file.
  dir.write("elsewhere.ts", "x");
  fs::create_directories(dir / "linked/scripts");
  fs::create_symlink(dir / "elsewhere.ts", dir / "linked/scripts/validate.ts");
  EXPECT_EQ(vault::validate_resolved_root(dir / "linked").stdout_text, vault::kScriptNotRun);
}

TEST(ContractValidate, ReturnsTheResolversRefusal) {
  auto resolver = [](std::string_view root) -> base::Result<fs::path> {
    return base::fail("not a registered vault root: " + std::string(root));
  };
  auto result = vault::tavrin_validate_blocking(resolver, "/nowhere");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "not a registered vault root: /nowhere");
}

}  // namespace
