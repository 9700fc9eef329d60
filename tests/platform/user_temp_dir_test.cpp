#include "platform/user_temp_dir.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Env {
  std::map<std::string, std::string, std::less<>> values;
  platform::UserTempDir::Getenv getenv() {
    return [this](std::string_view name) -> std::optional<std::string> {
      auto found = values.find(name);
      if (found == values.end()) return std::nullopt;
      return found->second;
    };
  }
};

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

TEST(UserTempDir, ThePrivateRuntimeFolderIsUsedAsItIs) {
  testing_support::TempDir runtime;  // mkdtemp: 0700, ours
  Env env;
  env.values["XDG_RUNTIME_DIR"] = runtime.path().string();
  platform::UserTempDir dir(env.getenv());
  EXPECT_EQ(dir.get(), runtime.path());
  EXPECT_TRUE(fs::is_empty(runtime.path()));
}

TEST(UserTempDir, OtherwiseOnePrivateFolderIsMadeUnderTheTemporaryFolder) {
  testing_support::TempDir tmp;
  testing_support::TempDir shared;
  fs::permissions(shared.path(), fs::perms::all);  // like a /run/user nobody fixed
  struct Case {
    std::string name;
    std::optional<std::string> runtime;
  } cases[] = {
      {"unset", std::nullopt},
      {"empty", ""},
      {"relative", "run/user"},
      {"missing", (tmp / "missing").string()},
      {"open to others", shared.path().string()},
  };
  for (const auto& c : cases) {
    Env env;
    if (c.runtime) env.values["XDG_RUNTIME_DIR"] = *c.runtime;
    env.values["TMPDIR"] = tmp.path().string();
    platform::UserTempDir dir(env.getenv());
    auto first = dir.get();
    ASSERT_TRUE(first) << c.name << ": " << first.error();
    EXPECT_EQ(first->parent_path(), tmp.path()) << c.name;
    EXPECT_EQ(first->filename().string().rfind("velkin-", 0), 0u) << c.name;
    EXPECT_EQ(mode_of(*first), 0700u) << c.name;
    EXPECT_EQ(dir.get(), first) << c.name << ": made once";
  }

  // A made folder that vanished (the system cleaned /tmp) is made afresh.
  Env env;
  env.values["TMPDIR"] = tmp.path().string();
  platform::UserTempDir dir(env.getenv());
  auto first = dir.get();
  ASSERT_TRUE(first);
  fs::remove(*first);
  auto second = dir.get();
  ASSERT_TRUE(second);
  EXPECT_TRUE(fs::is_directory(*second));

  env.values["TMPDIR"] = (tmp / "no-such-folder").string();
  platform::UserTempDir failing(env.getenv());
  auto failed = failing.get();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "cannot make a private temporary folder under " + (tmp / "no-such-folder").string() +
                                ": No such file or directory (os error 2)");
}

}  // namespace
