#include "platform/render_node.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;

// A /dev/dri of the given entries (none: no folder at all).
TEST(RenderNode, OnlyARenderNodeAtTheTopOfTheFolderCounts) {
  struct Case {
    const char* what;
    std::optional<std::vector<std::string>> entries;
    bool present;
  };
  const Case cases[] = {
      {"no folder (no GPU)", std::nullopt, false},
      {"an empty folder", std::vector<std::string>{}, false},
      {"a display card without a render node", std::vector<std::string>{"card0", "by-path/pci-0000:00:02.0-card"},
       false},
      {"a GPU", std::vector<std::string>{"card0", "renderD128", "by-path/pci-0000:00:02.0-render"}, true},
      {"a render node beyond the first", std::vector<std::string>{"card1", "renderD129"}, true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const auto dri = dir / "dri";
    if (c.entries) {
      std::filesystem::create_directory(dri);
      // The entries are empty ordinary files, so the answer rests on names and not on the kind of
      // file. An entry with a slash also makes its "by-path" folder.
      for (const auto& entry : *c.entries) testing_support::write_file_making_folders(dri / entry, "");
    }
    EXPECT_EQ(platform::machine_has_render_node(dri), c.present) << c.what;
  }
}

}  // namespace
