// Workspace counts: what is visible, what is counted as listed, and the Main
// and view counts that only the default root has.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "workspace/workspace_metrics.h"

namespace {

using store::ReferenceNode;

TEST(WorkspaceMetrics, CountsWhatAgentsSee) {
  testing_support::TempDir dir;
  for (const char* name : {"a", "b", "c"}) dir.write(std::string("v/Inbox/") + name + ".md", "# Note\n\ntext\n");
  dir.write("v/Inbox/sub/d.md", "# Deeper\n");
  dir.write("v/Inbox/secure.md", "---\nsecure: true\n---\n# Secure\n");
  dir.write("v/Board/b.excalidraw", "{\"elements\":[],\"k\":\"-----BEGIN RSA PRIVATE KEY-----\"}");
  dir.write("v/Storage/pic.png", "png");
  workspace::HeadlessRoot entry{.id = "default", .label = "Notes", .path = dir / "v", .is_default = true};
  auto root = workspace::open_root_entry(entry);
  ASSERT_TRUE(root) << root.error();

  auto trees = [](workspace::OpenRoot&) -> base::Result<workspace::AgentTrees> {
    return workspace::AgentTrees{
        .main = {ReferenceNode::folder("P", {ReferenceNode::leaf("x"), ReferenceNode::folder("Q")}),
                 ReferenceNode::leaf("y")},
        .views = {{.name = "One", .tree = {ReferenceNode::leaf("x")}}, {.name = "Two", .tree = {}}}};
  };
  auto counts = workspace::metrics(*root, trees);
  ASSERT_TRUE(counts) << counts.error();
  EXPECT_EQ(counts->visible_notes, 4u);
  EXPECT_EQ(counts->intake_notes, 3u);
  EXPECT_EQ(counts->boards, 1u);  // secret-shaped, yet counted as listed
  EXPECT_EQ(counts->files, 1u);
  EXPECT_EQ(counts->main_references, 2u);
  EXPECT_EQ(counts->main_folders, 2u);
  EXPECT_EQ(counts->named_views, 2u);
  EXPECT_EQ(counts->view_references, 1u);
  EXPECT_EQ(counts->view_folders, 0u);

  entry.id = "work";
  entry.is_default = false;
  auto connected = workspace::open_root_entry(entry);
  ASSERT_TRUE(connected);
  auto failing = [](workspace::OpenRoot&) -> base::Result<workspace::AgentTrees> { return base::fail("not read"); };
  auto work = workspace::metrics(*connected, failing);
  ASSERT_TRUE(work) << work.error();
  EXPECT_EQ(work->main_references + work->main_folders + work->named_views + work->view_references +
                work->view_folders,
            0u);
  EXPECT_EQ(workspace::metrics(*root, failing).error(), "not read");
}

}  // namespace
