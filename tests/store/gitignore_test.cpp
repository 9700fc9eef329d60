// The fixed lines a new vault's .gitignore starts with: a user's lines stay
// as they are, and the writer of those lines and the writer of secure notes'
// lines never lose each other's.
#include "store/gitignore.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/clock.h"
#include "support/temp_dir.h"

namespace {

constexpr std::string_view kLines[] = {"storage/", ".velkin/"};

TEST(GitIgnoreLines, AUsersLinesStayAndOnlyTheMissingOnesAreAppended) {
  struct Case {
    std::string existing;
    std::string merged;
  } cases[] = {
      {"", "storage/\n.velkin/\n"},
      {"node_modules/", "node_modules/\nstorage/\n.velkin/\n"},
      {"node_modules/\n.velkin/", "node_modules/\n.velkin/\nstorage/\n"},
      {"storage/\r\n.velkin/\r\n", "storage/\r\n.velkin/\r\n"},
      // Only whole lines count: a longer or indented line is another rule.
      {"storage/x\n .velkin/\n", "storage/x\n .velkin/\nstorage/\n.velkin/\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(store::gitignore_with_lines(c.existing, kLines), c.merged) << c.existing;
  }
}

TEST(GitIgnoreLines, TheStartingLinesAndSecureNotesLinesNeverLoseEachOther) {
  testing_support::TempDir dir;
  dir.write("v/.gitignore", "node_modules\n");
  auto root = platform::files::RootDir::open(dir / "v");
  ASSERT_TRUE(root) << root.error();
  constexpr int kEach = 40;
  std::atomic<bool> go = false;
  std::vector<std::string> failures;
  std::atomic<int> ensure_failures = 0;
  std::thread notes([&] {
    while (!go) std::this_thread::yield();
    for (int i = 0; i < kEach; ++i) {
      auto listed = store::gitignore_add(*root, fmt::format("wiki/_secure/n{}.md", i), base::real_clock());
      if (!listed) failures.push_back(listed.error());
    }
  });
  std::thread starters([&] {
    while (!go) std::this_thread::yield();
    for (int i = 0; i < kEach; ++i) {
      if (!store::gitignore_ensure_lines(*root, kLines, base::real_clock())) ++ensure_failures;
    }
  });
  go = true;
  notes.join();
  starters.join();
  EXPECT_EQ(failures, std::vector<std::string>{});
  EXPECT_EQ(ensure_failures, 0);
  const std::string text = dir.read("v/.gitignore");
  EXPECT_TRUE(text.starts_with("node_modules\n")) << text;
  for (int i = 0; i < kEach; ++i) {
    EXPECT_NE(text.find(fmt::format("\nwiki/_secure/n{}.md\n", i)), std::string::npos) << i;
  }
  EXPECT_NE(text.find("\nstorage/\n"), std::string::npos);
  EXPECT_NE(text.find("\n.velkin/\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "v/.gitignore.lock"));
}

}  // namespace
