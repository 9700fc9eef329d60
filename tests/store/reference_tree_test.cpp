// Reading Main and views records, folder ids, the tree edits and the naming
// rules of Main and view folders and of the views.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "store/tree_functions.h"
#include "base/json.h"
#include "store/tree_parse.h"
#include "store/tree_write.h"

namespace {

using store::ReferenceNode;

// Parses Main and views manifests from JSON literals and checks lookups, edits and naming rules on
// the resulting trees. A tree is a vector of nodes, each holding either a folder with children or
// a leaf with a note. The tests flatten a tree to a short string, such as "A[n,B[]]" for a folder
// A holding leaf n and empty folder B, and compare that. Folders are addressed by an id built from
// a base such as "main:" and the names on the way down. The edits change the caller's vector in
// place, so later checks in a test depend on earlier ones.
std::string names(const std::vector<ReferenceNode>& nodes) {
  std::string out;
  for (const auto& node : nodes) {
    if (!out.empty()) out += ",";
    if (const auto* folder = std::get_if<store::ReferenceFolder>(&node.value)) {
      out += folder->folder + "[" + names(folder->children) + "]";
    } else {
      out += std::get<store::ReferenceLeaf>(node.value).note;
    }
  }
  return out;
}

// Wraps a bare JSON array in a version 1 manifest, so tests write only the nodes. The doubled
// braces are fmt escapes for literal ones.
std::vector<ReferenceNode> tree(std::string_view json) {
  auto manifest = store::parse_reference_manifest(fmt::format(R"({{"version":1,"tree":{}}})", json));
  // ASSERT macros need a void function, so a bad literal throws instead, and the test fails rather
  // than going on with an empty tree.
  if (!manifest) throw std::runtime_error(manifest.error());
  return std::move(manifest->tree);
}

TEST(ReferenceTreeParse, NodeForms) {
  // Folder form first (both keys needed), then the leaf; extra keys ignored.
  EXPECT_EQ(names(tree(R"([{"folder":"A","children":[],"note":"x"},{"note":"y","children":[]}])")), "A[],y");
  EXPECT_EQ(names(tree(R"([{"folder":"A","children":[{"note":"n"},{"folder":"B","children":[]}]}])")), "A[n,B[]]");
  // A folder whose child fits no form is tried as a leaf, and fails.
  for (std::string_view bad : {R"([{"folder":"A"}])", R"([{"folder":"A","children":[{"x":1}]}])", R"([{"note":3}])",
                               R"([["note"]])", R"([{"folder":1,"children":[]}])"}) {
    auto parsed = store::parse_reference_manifest(fmt::format(R"({{"version":1,"tree":{}}})", bad));
    ASSERT_FALSE(parsed) << bad;
    // All five inputs give the same text, so the message does not tell which node or key was at
    // fault.
    EXPECT_EQ(parsed.error(), "data did not match any variant of untagged enum ReferenceNode") << bad;
  }
}

TEST(ReferenceTreeParse, ManifestRules) {
  // Surrounding whitespace, any key order and unknown keys are accepted. 255 is the highest
  // version that fits, as 256 is refused below.
  auto ok = store::parse_reference_manifest(R"( {"tree":[],"version":255,"extra":{"a":1}} )");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->version, 255);
  // Both keys are required, the version must be a whole number from 0 to 255, and the tree must be
  // an array. A repeated key and text after the closing brace are refused too, rather than
  // ignored.
  for (std::string_view bad :
       {R"({"version":1})", R"({"tree":[]})", R"({"version":256,"tree":[]})", R"({"version":-1,"tree":[]})",
        R"({"version":1.0,"tree":[]})", R"({"version":1,"tree":{}})", R"({"version":1,"tree":[]} x)",
        R"({"version":1,"version":1,"tree":[]})", R"([])", "", "{}"}) {
    EXPECT_FALSE(store::parse_reference_manifest(bad)) << bad;
  }
  auto views = store::parse_views_manifest(R"({"version":1,"views":[{"name":"Work","tree":[{"note":"a"}],"x":0}]})");
  ASSERT_TRUE(views) << views.error();
  ASSERT_EQ(views->views.size(), 1u);
  EXPECT_EQ(views->views[0].name, "Work");
  // Each view needs both its name and its tree, and a repeated name is an error instead of the
  // last one winning.
  for (std::string_view bad : {R"({"version":1,"views":[{"name":"W"}]})", R"({"version":1,"views":[{"tree":[]}]})",
                               R"({"version":1})", R"({"version":1,"views":[{"name":"W","name":"V","tree":[]}]})"}) {
    EXPECT_FALSE(store::parse_views_manifest(bad)) << bad;
  }
  EXPECT_EQ(store::main_manifest_error("oops"), "invalid Main manifest: oops");
}

TEST(ReferenceTreeParse, RoundTripsThroughTheFileWriter) {
  store::ReferenceManifest main{.version = 1,
                                    .tree = {ReferenceNode::folder("Projects", {ReferenceNode::leaf("p")}),
                                             ReferenceNode::leaf("n")}};
  auto text = store::reference_manifest_to_json(main);
  ASSERT_TRUE(text);
  auto back = store::parse_reference_manifest(*text);
  ASSERT_TRUE(back);
  EXPECT_EQ(names(back->tree), "Projects[p],n");
}

TEST(ReferenceTree, FolderIdsAndContains) {
  // The slash is added only below the top level. Directly after the base's colon the name follows
  // at once, giving main:Projects and then main:Projects/2026.
  EXPECT_EQ(store::child_folder_id("main:", "Projects"), "main:Projects");
  EXPECT_EQ(store::child_folder_id("main:Projects", "2026"), "main:Projects/2026");
  EXPECT_EQ(store::child_folder_id("main:", "2026"), "main:2026");

  auto nodes = tree(R"([{"folder":"X","children":[]},{"folder":"A","children":[{"note":"deep"}]}])");
  EXPECT_FALSE(store::tree_contains(nodes, "X"));  // a folder's name never matches
  EXPECT_TRUE(store::tree_contains(nodes, "deep"));
  EXPECT_FALSE(store::tree_contains(nodes, "dee"));
  // With a leaf X beside the folder X, the same search now succeeds.
  nodes.push_back(ReferenceNode::leaf("X"));
  EXPECT_TRUE(store::tree_contains(nodes, "X"));
}

TEST(ReferenceTree, TakeNodePrefersShallowerThenEarlier) {
  auto nodes = tree(R"([{"folder":"A","children":[{"note":"n"}]},{"note":"n"}])");
  // The nested n comes first in the list, yet the top-level one is taken, leaving "A[n]". A plain
  // depth-first search would have left "A[],n".
  auto taken = store::take_node(nodes, "n", "main:");
  ASSERT_TRUE(taken);
  EXPECT_EQ(names(nodes), "A[n]");
  // Folders are found by id, with their subtree; deeper folders too.
  nodes = tree(R"([{"folder":"A","children":[{"folder":"B","children":[{"note":"x"}]}]},{"folder":"C","children":[]}])");
  taken = store::take_node(nodes, "main:A/B", "main:");
  ASSERT_TRUE(taken);
  EXPECT_EQ(names({*taken}), "B[x]");
  EXPECT_EQ(names(nodes), "A[],C[]");
  // B exists only inside A, so its id is main:A/B. The whole path has to match, not just the last
  // name.
  EXPECT_FALSE(store::take_node(nodes, "main:B", "main:"));
  EXPECT_FALSE(store::take_node(nodes, "main:a", "main:"));  // case matters
}

TEST(ReferenceTree, InsertAndPlacement) {
  // Two sibling folders named A: the first one is reached.
  auto nodes = tree(R"([{"folder":"A","children":[]},{"folder":"A","children":[]},{"folder":"P","children":[{"folder":"Q","children":[]}]}])");
  EXPECT_TRUE(store::insert_into_folder(nodes, "main:A", ReferenceNode::leaf("1"), "main:"));
  EXPECT_TRUE(store::insert_into_folder(nodes, "main:P/Q", ReferenceNode::leaf("2"), "main:"));
  // The base id names no folder, so inserting there fails and leaves the tree as it was;
  // place_under is the call that accepts it.
  EXPECT_FALSE(store::insert_into_folder(nodes, "main:", ReferenceNode::leaf("3"), "main:"));
  EXPECT_FALSE(store::insert_into_folder(nodes, "main:Nope", ReferenceNode::leaf("3"), "main:"));
  EXPECT_EQ(names(nodes), "A[1],A[],P[Q[2]]");

  // Unlike insert_into_folder, this cannot lose the node: an unknown folder id puts it at the end
  // of the top level, the same place the base id gives.
  store::place_under(nodes, "main:Nope", ReferenceNode::leaf("top"));
  store::place_under(nodes, "main:", ReferenceNode::leaf("top2"));
  // New nodes go after the existing children, so p follows Q.
  store::place_under(nodes, "main:P", ReferenceNode::leaf("p"));
  EXPECT_EQ(names(nodes), "A[1],A[],P[Q[2],p],top,top2");

  // The base id yields the caller's own vector, not a copy. The pointer refers into the tree, so
  // an edit that reallocates the vectors can leave it dangling.
  EXPECT_EQ(store::folder_children(nodes, "main:", "main:"), &nodes);
  ASSERT_NE(store::folder_children(nodes, "main:P/Q", "main:"), nullptr);
  EXPECT_EQ(store::folder_children(nodes, "main:P/Q", "main:")->size(), 1u);
  EXPECT_EQ(store::folder_children(nodes, "main:Q", "main:"), nullptr);
}

TEST(ReferenceTree, UniqueFolderNames) {
  auto nodes = tree(
      R"([{"folder":"Inbox","children":[]},{"folder":"Inbox 2","children":[]},{"note":"Inbox 3"},)"
      R"({"folder":"P","children":[{"folder":"Inbox","children":[]}]}])");
  // Numbering starts at 2 and takes the first free number: Inbox and Inbox 2 are folders here, so
  // 3 is next.
  EXPECT_EQ(store::unique_folder_name(nodes, "main:", "Inbox"), "Inbox 3");  // leaves do not count
  EXPECT_EQ(store::unique_folder_name(nodes, "main:", "inbox"), "inbox");    // exact comparison
  // Only the folders directly under P count. The Inbox 2 at the top level does not push this one
  // to 3.
  EXPECT_EQ(store::unique_folder_name(nodes, "main:P", "Inbox"), "Inbox 2");
  EXPECT_EQ(store::unique_folder_name(nodes, "main:Missing", "Inbox"), "Inbox 3");  // top level instead
}

TEST(ReferenceTree, NamingRules) {
  EXPECT_EQ(store::main_folder_name("  Plans \t").value(), "Plans");
  // Slash and colon are the separators in folder ids. A folder named a/b would get the same id as
  // a folder b inside a.
  for (std::string_view bad : {"", "   ", "a/b", "a:b"}) {
    EXPECT_EQ(store::main_folder_name(bad).error(), "a Main folder name must be one non-empty path component");
    EXPECT_EQ(store::view_folder_name(bad).error(), "a view folder name must be one non-empty path component");
  }
  EXPECT_EQ(store::trimmed_view_name("  Work  ").value(), "Work");
  // An empty view name passes here, unlike an empty folder name, so a caller that needs a name
  // must check for that itself.
  EXPECT_EQ(store::trimmed_view_name("").value(), "");
  // A view name becomes a front-matter value: no line breaks or controls.
  for (std::string_view bad : {"a\nlocked: false", "a\rb", "a\x1b[31m", "a\u2028b", "a\u0085b"}) {
    auto named = store::trimmed_view_name(bad);
    ASSERT_FALSE(named) << bad;
    EXPECT_TRUE(named.error().starts_with("invalid view name: \"")) << named.error();
    // The message quotes the refused name, but a raw line feed from it must not reach the text.
    EXPECT_EQ(named.error().find('\n'), std::string::npos);
  }
  EXPECT_TRUE(store::view_names_clash("Work", "WORK"));
  EXPECT_FALSE(store::view_names_clash("\u00c4rger", "\u00e4rger"));  // only ASCII letters fold
  // The comparison does not trim, so names should go through trimmed_view_name first; otherwise
  // "Work " would count as a different view.
  EXPECT_FALSE(store::view_names_clash("Work", "Work "));
}

}  // namespace
