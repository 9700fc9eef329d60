// Vault-relative path texts and the writers' path policy.
#include <gtest/gtest.h>

#include "helper/vault_path.h"
#include "base/json.h"

namespace {

using helper::VaultPath;

// Accepted texts are compared component by component. Refused ones are compared by the whole error
// sentence, which ends with the text exactly as it was given.
TEST(VaultPath, ParsesIntoComponents) {
  struct Case {
    std::string text;
    VaultPath components;
  };
  // Empty and "." components are dropped: "//a/.//b" leaves only "a" and "b". The texts "", "/"
  // and "." therefore all parse to no components, which is the vault's root, while "..." stays an
  // ordinary name.
  for (const Case& c : std::vector<Case>{{"notes//a.md", {"notes", "a.md"}},
                                         {"/notes/a.md", {"notes", "a.md"}},
                                         {"./notes/./a.md/", {"notes", "a.md"}},
                                         {"", {}},
                                         {"/", {}},
                                         {".", {}},
                                         {"...", {"..."}},
                                         {".git/x", {".git", "x"}},
                                         {"//a/.//b", {"a", "b"}}}) {
    auto parsed = helper::parse_vault_path(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(*parsed, c.components) << c.text;
  }
  // ".." is refused even where the result would stay inside, as in "a/../b". The NUL cases pass a
  // length of 3 because a plain literal would stop at the NUL and test "a" or "a/" instead.
  for (std::string text : std::vector<std::string>{"a/../b", "..", "a/..", "./..", "C:x", "a/b:c", "a\\b",
                                                   "a/b\\", std::string("a\0b", 3), std::string("a/\0", 3)}) {
    auto parsed = helper::parse_vault_path(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), "not a path inside the vault: " + text);
  }
}

TEST(VaultPath, RequiredPathArgument) {
  auto ok = helper::required_str_arg(base::Json{{"path", "a/b"}}, "path");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, (VaultPath{"a", "b"}));
  EXPECT_TRUE(helper::required_str_arg(base::Json{{"path", ""}}, "path")->empty());
  // An absent key, a value that isn't a string, and arguments that aren't an object all get the
  // same 400. An empty string counts as given and means the root.
  for (base::Json args : {base::Json::object(), base::Json{{"path", 1}}, base::Json::array(), base::Json()}) {
    auto missing = helper::required_str_arg(args, "path");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().status, 400);
    EXPECT_EQ(missing.error().sentence, "\"path\" is required");
  }
  auto outside = helper::required_str_arg(base::Json{{"from", "../x"}}, "from");
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().status, 400);
  EXPECT_EQ(outside.error().sentence, "not a path inside the vault: ../x");
}

TEST(VaultPath, WritersPolicy) {
  // The name is matched without regard to case and at any depth, not just as the first component.
  for (VaultPath path : std::vector<VaultPath>{{".GIT", "config"}, {"notes", ".git"}, {"a", ".Git", "b"}}) {
    auto refused = helper::vault_path_policy(path);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().status, 403);
    EXPECT_EQ(refused.error().sentence, "Velkin never writes inside .git");
  }
  for (VaultPath path : std::vector<VaultPath>{{"x.LOCK"}, {"a", ".lock"}}) {
    auto refused = helper::vault_path_policy(path);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().status, 403);
    EXPECT_EQ(refused.error().sentence, "lock files belong to Velkin's writers");
  }
  // Near misses that must pass: the ".lock" ending counts only on the last component, so
  // {"x.lock", "y"} is allowed, and longer names such as ".gitignore" are not ".git".
  for (VaultPath path : std::vector<VaultPath>{{}, {"gitnotes", ".gitignore"}, {"notes.locked"}, {"x.lock", "y"}, {"lock"}}) {
    EXPECT_TRUE(helper::vault_path_policy(path));
  }
}

}  // namespace
