// The configuration folder, owner-only writes and the pairing token.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "helper/config_dir.h"
#include "helper/token.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

unsigned mode_of(const fs::path& path) {
  // Zeroed, so a failed stat returns mode 0 besides recording the failure.
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 0777;
}

bool is_lower_hex(const std::string& text) {
  // An empty text passes too, which is why the length is checked separately.
  return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(HelperHome, HomeThenUserProfileAndNeverEmpty) {
  // Builds a lookup over a fixed map, so the process's real environment plays no part. The inner
  // lambda keeps its own copy of the map, because vars is gone once env_of returns.
  auto env_of = [](std::map<std::string, std::string> vars) -> helper::EnvLookup {
    return [vars](const char* name) -> std::optional<std::string> {
      auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
  };
  EXPECT_EQ(*helper::home_folder(env_of({{"HOME", "/h"}, {"USERPROFILE", "/u"}})), "/h");
  EXPECT_EQ(*helper::home_folder(env_of({{"USERPROFILE", "/u"}})), "/u");
  // An empty HOME would put the token into the working folder.
  EXPECT_EQ(*helper::home_folder(env_of({{"HOME", ""}, {"USERPROFILE", "/u"}})), "/u");
  // An empty variable counts the same as one that isn't set. With nothing usable left, the result
  // is an error and not an empty path.
  for (auto vars : std::vector<std::map<std::string, std::string>>{{}, {{"HOME", ""}}, {{"HOME", ""}, {"USERPROFILE", ""}}}) {
    auto home = helper::home_folder(env_of(vars));
    ASSERT_FALSE(home);
    EXPECT_EQ(home.error(), "couldn't find your home directory");
  }
}

TEST(HelperConfigDir, CreatedOwnerOnlyAndModeSetEveryTime) {
  TempDir dir;
  // The parents a and b don't exist yet either and have to be created on the way.
  fs::path config = dir / "a/b/.velkin-helper";
  ASSERT_TRUE(helper::create_config_dir(config));
  EXPECT_EQ(mode_of(config), 0700u);
  ::chmod(config.c_str(), 0755);
  // The folder now exists with mode 755. The call must succeed and narrow it back to 700, not just
  // leave an existing folder alone.
  ASSERT_TRUE(helper::create_config_dir(config));
  EXPECT_EQ(mode_of(config), 0700u);

  dir.write("file", "x");
  // A regular file stands where a parent folder is needed, so creation must fail.
  auto blocked = helper::create_config_dir(dir / "file/sub");
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with("couldn't create " + (dir / "file/sub").string() + ": "));
}

TEST(HelperConfigDir, WriteOwnerOnlyReplacesWholeAndLeavesNoTemporaries) {
  TempDir dir;
  fs::path target = dir / "token";
  // The old content is longer than the new, so writing over it in place without cutting it off
  // would leave a tail. Its wider mode 644 must not survive either.
  testing_support::write_file(target, "an older and much longer content");
  ::chmod(target.c_str(), 0644);
  ASSERT_TRUE(helper::write_owner_only(target, "new"));
  EXPECT_EQ(testing_support::read_file(target), "new");
  EXPECT_EQ(mode_of(target), 0600u);
  int entries = 0;
  // Counts whatever is in the folder besides the target, such as a temporary file left after the
  // replacement.
  for (auto& entry : fs::directory_iterator(dir.path())) entries += entry.path() != target ? 1 : 0;
  EXPECT_EQ(entries, 0);

  // The missing parent folder isn't created here; that is the job of create_config_dir.
  auto missing = helper::write_owner_only(dir / "missing/token", "x");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("couldn't write " + (dir / "missing/token").string() + ": "));
}

TEST(HelperToken, MintedOnFirstUseThenReused) {
  TempDir home;
  fs::path config = home / ".velkin-helper";
  auto first = helper::load_or_mint_token(config, false);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->size(), 64u);
  EXPECT_TRUE(is_lower_hex(*first));
  // A UUID without dashes has 32 digits, with the version at index 12. The second one starts at
  // 32, so its version is at 32 + 12 = 44.
  EXPECT_EQ((*first)[12], '4');  // two version-4 UUIDs
  EXPECT_EQ((*first)[44], '4');
  EXPECT_EQ(testing_support::read_file(config / "token"), *first);  // no line break
  EXPECT_EQ(mode_of(config), 0700u);
  EXPECT_EQ(mode_of(config / "token"), 0600u);

  EXPECT_EQ(*helper::load_or_mint_token(config, false), *first);
  // Passing true mints a new token even though the stored one is good, and the file must hold the
  // new one afterwards.
  auto reset = helper::load_or_mint_token(config, true);
  ASSERT_TRUE(reset);
  EXPECT_NE(*reset, *first);
  EXPECT_EQ(testing_support::read_file(config / "token"), *reset);
}

TEST(HelperToken, ShortOrUnreadableTokensAreReplacedAndLongEnoughOnesTrimmed) {
  TempDir home;
  fs::path config = home / ".velkin-helper";
  fs::path token = config / "token";
  // Sets mode 600 so that the mode check passes and the content alone decides.
  auto put = [&](const std::string& text) {
    fs::create_directories(config);
    testing_support::write_file(token, text);
    ::chmod(token.c_str(), 0600);
  };
  // The length counts after trimming: the file has 36 characters, but the 31 that remain are one
  // short of the minimum of 32.
  put("\n  " + std::string(31, 'x') + " \n");
  EXPECT_EQ(helper::load_or_mint_token(config, false)->size(), 64u);
  // Exactly 32 characters are kept, and the token comes back without the white space and line
  // ending.
  put("\n  " + std::string(32, 'y') + " \r\n");
  EXPECT_EQ(*helper::load_or_mint_token(config, false), std::string(32, 'y'));
  // 40 characters would be long enough, so the invalid last byte is what gets this token replaced.
  std::string not_utf8(40, 'z');
  not_utf8.push_back('\xff');
  put(not_utf8);
  EXPECT_EQ(helper::load_or_mint_token(config, false)->size(), 64u);
}

TEST(HelperToken, WrongModeIsRefusedAndLeftAsItIs) {
  TempDir home;
  fs::path config = home / ".velkin-helper";
  fs::create_directories(config);
  fs::path token = config / "token";
  std::string text(64, 'a');
  testing_support::write_file(token, text);
  ::chmod(token.c_str(), 0644);
  // The token itself is good. With the wrong mode it is neither used nor silently replaced: the
  // user is told and decides.
  auto refused = helper::load_or_mint_token(config, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            token.string() + " is mode 644, not 600 — another account on this machine could read your pairing "
                             "code. Run `chmod 600 " + token.string() +
                "`, or `velkin-helper --reset-token` to mint a new one.");
  EXPECT_EQ(testing_support::read_file(token), text);
  EXPECT_EQ(mode_of(token), 0644u);
  // --reset-token mints over it, owner-only.
  ASSERT_TRUE(helper::load_or_mint_token(config, true));
  EXPECT_EQ(mode_of(token), 0600u);
}

}  // namespace
