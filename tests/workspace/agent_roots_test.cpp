// The agent's view of roots in-process: item resolution and wire ids across a
// default and a connected root, visibility of single references and trees,
// the listing and search bounds, and deep links.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/temp_dir.h"
#include "workspace/agent_reads.h"
#include "workspace/agent_roots.h"
#include "workspace/agent_visibility.h"

namespace {

using store::ReferenceNode;

class AgentRoots : public ::testing::Test {
 protected:
  AgentRoots() {
    dir_.write("home/plan.md", "---\nid: 01PLAN\n---\n# Plan\n\nmilk\n");
    dir_.write("home/secure.md", "---\nid: 01SEC\nsecure: yes\n---\n# Hidden\n\nmilk\n");
    dir_.write("work/a.md", "---\nid: 01ABC\n---\n# Alpha\n\nmilk\n");
    dir_.write("corpus.json", fmt::format(R"({{"version":1,"corpus":{{"absPath":"{}"}},)"
                                          R"("folders":[{{"id":"work","label":"Work","absPath":"{}"}}]}})",
                                          (dir_ / "home").string(), (dir_ / "work").string()));
    env_.corpus_config = (dir_ / "corpus.json").string();
  }
  workspace::OpenRoot open(const char* id) {
    auto root = workspace::open_root(std::string(id), env_);
    EXPECT_TRUE(root) << root.error();
    return std::move(*root);
  }

  testing_support::TempDir dir_;
  workspace::HeadlessEnvironment env_;
};

TEST_F(AgentRoots, ResolvingReferences) {
  struct Case {
    std::string reference;
    std::optional<std::string> root;
    std::string root_id;  // "" when the resolution fails
    std::string id_or_error;
  };
  const std::vector<Case> cases = {
      {"work:01ABC", std::nullopt, "work", "01ABC"},
      {"01PLAN", std::nullopt, "default", "01PLAN"},
      {"main:Projects", std::nullopt, "default", "main:Projects"},
      {"notes:a.md", std::nullopt, "default", "notes:a.md"},
      {"default:abc", std::nullopt, "default", "abc"},
      {"work:01ABC", "work", "work", "01ABC"},
      {"01ABC", "work", "work", "01ABC"},
      {"work:01ABC", "default", "", "work:01ABC belongs to root work, not default"},
      {"notes:a.md", "default", "default", "notes:a.md"},
      {"x", "nope", "", "unknown Velkin root: nope"},
  };
  for (const auto& c : cases) {
    auto resolved = workspace::resolve_item(c.reference, c.root, env_);
    if (c.root_id.empty()) {
      ASSERT_FALSE(resolved) << c.reference;
      EXPECT_EQ(resolved.error(), c.id_or_error);
    } else {
      ASSERT_TRUE(resolved) << c.reference << ": " << resolved.error();
      EXPECT_EQ(resolved->root.id(), c.root_id) << c.reference;
      EXPECT_EQ(resolved->id, c.id_or_error) << c.reference;
    }
  }
}

TEST_F(AgentRoots, UnavailableRootPath) {
  workspace::HeadlessRoot entry{.id = "gone", .label = "Gone", .path = dir_ / "missing"};
  auto root = workspace::open_root_entry(entry);
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error(), "Velkin root is unavailable: " + (dir_ / "missing").string());
}

TEST_F(AgentRoots, QualifiedIds) {
  workspace::OpenRoot work = open("work");
  store::FolderMeta top{.id = "wiki", .name = "wiki", .parent_id = std::nullopt};
  store::FolderMeta nested{.id = "wiki/x", .name = "x", .parent_id = "wiki"};
  EXPECT_EQ(workspace::qualify_folder_for_root(work, top).parent_id, std::nullopt);
  EXPECT_EQ(workspace::qualify_folder_for_root(work, nested).parent_id, "work:wiki");
  store::NoteMeta meta;
  meta.id = "01ABC";
  auto record = workspace::qualify_for_root(work, meta);
  EXPECT_EQ(record.id, "work:01ABC");
  EXPECT_EQ(record.folder_id, "");
  workspace::OpenRoot home = open("default");
  EXPECT_EQ(workspace::qualify_id_for_root(home, "01PLAN"), "01PLAN");
}

TEST_F(AgentRoots, VisibilityOfReferencesAndTrees) {
  workspace::OpenRoot home = open("default");
  EXPECT_TRUE(workspace::item_visible_to_agents(home, "01PLAN", env_));
  EXPECT_TRUE(workspace::item_visible_to_agents(home, "plan.md", env_));
  EXPECT_FALSE(workspace::item_visible_to_agents(home, "01SEC", env_));
  EXPECT_TRUE(workspace::item_visible_to_agents(home, "work:01ABC", env_));
  EXPECT_FALSE(workspace::item_visible_to_agents(home, "notes:a.md", env_));
  EXPECT_FALSE(workspace::item_visible_to_agents(home, "nope:x", env_));

  std::vector<ReferenceNode> tree{
      ReferenceNode::folder("Projects", {ReferenceNode::leaf("01SEC")}),
      ReferenceNode::leaf("01PLAN"),
      ReferenceNode::leaf("secure.md"),
  };
  auto filtered = workspace::filter_tree_for_agents(home, tree, env_);
  ASSERT_EQ(filtered.size(), 2u);
  const auto& folder = std::get<store::ReferenceFolder>(filtered[0].value);
  EXPECT_EQ(folder.folder, "Projects");
  EXPECT_TRUE(folder.children.empty());
  EXPECT_EQ(std::get<store::ReferenceLeaf>(filtered[1].value).note, "01PLAN");
}

TEST_F(AgentRoots, ListingAndSearchBounds) {
  for (int i = 0; i < 510; ++i) dir_.write(fmt::format("home/many/n{:03}.md", i), fmt::format("# N{}\n\nmilk\n", i));
  workspace::OpenRoot home = open("default");
  auto all = workspace::list_items(home, 1000);
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(all->notes.size(), 500u);
  auto none = workspace::list_items(home, 0);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->notes.empty());
  EXPECT_EQ(none->folders.size(), all->folders.size());

  auto hits = workspace::search_notes(home, "milk", 1000);
  ASSERT_TRUE(hits) << hits.error();
  EXPECT_EQ(hits->size(), 100u);
  for (const auto& hit : *hits) EXPECT_NE(hit.id, "01SEC");
}

TEST(DeepLink, EncodingAndRefusals) {
  EXPECT_EQ(workspace::deep_link(true, "a b/c", "note"), "velkin://open?id=a%20b%2Fc&kind=note");
  EXPECT_EQ(workspace::deep_link(true, "01J", "board"), "velkin://open?id=01J&kind=board");
  EXPECT_EQ(workspace::deep_link(true, "caf\xC3\xA9 #1?&=+:<>\"%", "file"),
            "velkin://open?id=caf%C3%A9%20%231%3F%26%3D%2B%3A%3C%3E%22%25&kind=file");
  EXPECT_EQ(workspace::deep_link(true, "x/../y", "note"), std::nullopt);
  EXPECT_EQ(workspace::deep_link(true, "..", "note"), std::nullopt);
  EXPECT_EQ(workspace::deep_link(true, "x/..y", "note"), "velkin://open?id=x%2F..y&kind=note");
  EXPECT_EQ(workspace::deep_link(true, "a\\b", "note"), std::nullopt);
  EXPECT_EQ(workspace::deep_link(true, "a\tb", "note"), std::nullopt);
  EXPECT_EQ(workspace::deep_link(true, "a\xC2\x85", "note"), std::nullopt);
  EXPECT_EQ(workspace::deep_link(true, "a\x7F", "note"), std::nullopt);
  EXPECT_EQ(workspace::deep_link(true, "a/..", "note"), std::nullopt);
  EXPECT_EQ(workspace::deep_link(true, "../a", "note"), std::nullopt);
  EXPECT_EQ(workspace::deep_link(false, "01J", "note"), std::nullopt);
}

}  // namespace
