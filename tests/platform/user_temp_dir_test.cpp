#include "platform/user_temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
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

// Without a private runtime folder, every process of the user shares one
// folder under the temporary folder, so none leaves a folder of its own
// behind.
TEST(UserTempDir, OtherwiseOneFolderOfTheUserIsSharedUnderTheTemporaryFolder) {
  testing_support::TempDir tmp;
  testing_support::TempDir shared;
  fs::permissions(shared.path(), fs::perms::all);  // like a /run/user nobody fixed
  const fs::path own = tmp / ("velkin-" + std::to_string(::geteuid()));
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
    // Two of them: two processes one after the other.
    for (int process = 0; process < 2; ++process) {
      platform::UserTempDir dir(env.getenv());
      EXPECT_EQ(dir.get(), own) << c.name;
      EXPECT_EQ(mode_of(own), 0700u) << c.name;
    }
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(tmp.path()), {}), std::vector<fs::path>{own}) << c.name;
  }

  // A folder that vanished (the system cleaned /tmp) is made afresh.
  Env env;
  env.values["TMPDIR"] = tmp.path().string();
  platform::UserTempDir dir(env.getenv());
  fs::remove(own);
  EXPECT_EQ(dir.get(), own);
  EXPECT_TRUE(fs::is_directory(own));

  env.values["TMPDIR"] = (tmp / "no-such-folder").string();
  auto failed = dir.get();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "cannot make a private temporary folder under " + (tmp / "no-such-folder").string() +
                                ": No such file or directory (os error 2)");
}

// The shared folder's name can be guessed, and /tmp is everybody's: what
// another user put there first is never used, and nothing is written into it.
TEST(UserTempDir, WhatIsThereIsUsedOnlyWhenItIsTheUsersOwn) {
  testing_support::TempDir tmp;
  testing_support::TempDir elsewhere;  // a private folder of ours a link could lead to
  const fs::path own = tmp / ("velkin-" + std::to_string(::geteuid()));
  struct Case {
    std::string name;
    std::function<void()> plant;
  };
  std::vector<Case> cases = {
      {"a link to a private folder", [&] { fs::create_directory_symlink(elsewhere.path(), own); }},
      {"a dangling link", [&] { fs::create_directory_symlink(tmp / "nowhere", own); }},
      {"a folder open to others",
       [&] {
         fs::create_directory(own);
         fs::permissions(own, fs::perms::all);
       }},
      {"a file", [&] { tmp.write(own.filename().string(), "x"); }},
  };
  if (::geteuid() == 0) {
    cases.push_back({"a folder of another user", [&] {
                       fs::create_directory(own);
                       fs::permissions(own, fs::perms::owner_all);
                       ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
                     }});
  }
  for (const Case& c : cases) {
    fs::remove_all(own);
    c.plant();
    Env env;
    env.values["TMPDIR"] = tmp.path().string();
    platform::UserTempDir dir(env.getenv());
    auto got = dir.get();
    ASSERT_FALSE(got) << c.name << ": " << *got;
    EXPECT_EQ(got.error(), platform::not_private_temp_folder(own)) << c.name;
  }
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  EXPECT_FALSE(fs::exists(tmp / "nowhere"));
}

}  // namespace
