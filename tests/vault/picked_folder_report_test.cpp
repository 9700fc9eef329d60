/*
 * Checks the report made about a folder a user has picked: its kind, its source, its file counts
 * and its warnings. The tests build small trees in a temporary folder and compare the returned
 * report, in one case also as JSON text. They cover the refusals and the folder that cannot be
 * listed, where an error takes the place of a partial report. The last test covers the separate
 * reader of a vault's brain setting.
 */
#include "vault/picked_folder_report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/json.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using vault::inspect::InspectReport;
using vault::inspect::inspect_vault_path;

// The contract case needs a marker that is accepted as valid; the filler text "x" used for the
// other files would not do.
constexpr const char* kValidMarker = R"({"id":"qv_0f0e","contract":"3.6"})";

class InspectVaultPathTest : public ::testing::Test {
 protected:
  fs::path folder(std::string_view name) {
    fs::create_directories(tmp_ / name);
    return tmp_ / name;
  }
  // For paths that should succeed. The error text is evaluated only when the expectation fails,
  // and an empty report then lets the remaining checks run without touching a missing value.
  InspectReport inspect(const fs::path& path) {
    auto report = inspect_vault_path(path);
    EXPECT_TRUE(report) << report.error();
    return report ? *report : InspectReport{};
  }
  testing_support::TempDir tmp_;
};

TEST_F(InspectVaultPathTest, CountsTheVisibleTreeAndSerialisesInOrder) {
  tmp_.write("Notes/a.md", "a");
  tmp_.write("Notes/sub/b.md", "b");
  tmp_.write("Notes/sub/deeper/C.MD", "upper-case extension counts as other");
  tmp_.write("Notes/sub/readme", "no extension");
  tmp_.write("Notes/.git/objects/x.md", "hidden: neither counted nor entered");
  tmp_.write("Notes/.hidden.md", "hidden file");
  tmp_.write("elsewhere/far.md", "far");
  // The target holds a markdown file, so following the link would raise the markdown count to 3
  // and the folder count as well.
  fs::create_directory_symlink(tmp_ / "elsewhere", tmp_ / "Notes/sub/link-to-folder");

  InspectReport report = inspect(tmp_ / "Notes");
  EXPECT_EQ(report.path, (tmp_ / "Notes").string());
  EXPECT_EQ(report.label, "Notes");
  EXPECT_EQ(report.kind, "markdown");
  EXPECT_EQ(report.source, "Markdown folder");
  // Markdown: a.md and b.md. Other: C.MD, since the extension is matched by case, and readme.
  // Folders: sub and deeper; the root, the hidden .git and the link are not counted.
  EXPECT_EQ(report.markdown_files, 2u);
  EXPECT_EQ(report.other_files, 2u);
  EXPECT_EQ(report.folders, 2u);
  EXPECT_EQ(report.warnings, std::vector<std::string>{"1 symbolic link will not be followed."});
  // Compares text instead of parsed values, so the order of the keys is checked too. The path is
  // inserted as it is, which holds as long as it has no characters that JSON escapes.
  EXPECT_EQ(vault::inspect::to_json(report).dump(),
            R"({"path":")" + report.path +
                R"(","label":"Notes","kind":"markdown","source":"Markdown folder","markdownFiles":2,"otherFiles":2,)"
                R"("folders":2,"warnings":["1 symbolic link will not be followed."]})");
}

// Where several signs meet, one wins: tavrin.json over .obsidian, and .obsidian over .zen. A lone
// .DS_Store still leaves a folder empty, whereas a lone .git makes it a markdown folder without
// notes.
TEST_F(InspectVaultPathTest, KindSourceAndWarningsByWhatTheFolderHolds) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // relative paths; a trailing "/" makes a folder
    const char* kind;
    const char* source;
    std::vector<std::string> warnings;
  } cases[] = {
      {"finder-only", {".DS_Store"}, "empty", "Markdown folder", {std::string(vault::inspect::kEmptyFolderWarning)}},
      {"git-only", {".git/"}, "markdown", "Markdown folder", {std::string(vault::inspect::kNoMarkdownWarning)}},
      {"obsidian", {".obsidian/", "n.md"}, "markdown", "Obsidian vault", {}},
      {"obsidian-and-zen", {".obsidian/", ".zen/", "n.md"}, "markdown", "Obsidian vault", {}},
      {"zennotes", {".zennotes/", "n.md"}, "markdown", "ZenNotes vault", {}},
      {"zen", {".zen/", "n.md"}, "markdown", "ZenNotes vault", {}},
      {"contract", {"tavrin.json", ".obsidian/", "n.md"}, "tavrin", "Velkin vault", {}},
      {"only-pdf", {"paper.pdf"}, "markdown", "Markdown folder", {std::string(vault::inspect::kNoMarkdownWarning)}},
  };
  for (const Case& c : cases) {
    fs::path root = folder(c.name);
    for (const std::string& file : c.files) {
      if (file.ends_with('/')) {
        fs::create_directories(root / file);
      } else {
        testing_support::write_file(root / file, file == "tavrin.json" ? kValidMarker : "x");
      }
    }
    InspectReport report = inspect(root);
    EXPECT_EQ(report.kind, c.kind) << c.name;
    EXPECT_EQ(report.source, c.source) << c.name;
    EXPECT_EQ(report.warnings, c.warnings) << c.name;
  }
}

TEST_F(InspectVaultPathTest, LinkWarningIsPluralAndLinksAreNeverCounted) {
  fs::path root = folder("links");
  tmp_.write("links/n.md", "n");
  tmp_.write("target.md", "t");
  // The links lead to a markdown file, so a count that followed them would give 4 instead of 1.
  for (const char* name : {"l1", "l2", "l3"}) fs::create_symlink(tmp_ / "target.md", root / name);
  InspectReport report = inspect(root);
  EXPECT_EQ(report.markdown_files, 1u);
  EXPECT_EQ(report.other_files, 0u);
  EXPECT_EQ(report.warnings, std::vector<std::string>{"3 symbolic links will not be followed."});
}

TEST_F(InspectVaultPathTest, RefusesWhatIsNotAFolder) {
  tmp_.write("file.md", "x");
  EXPECT_EQ(inspect_vault_path(tmp_ / "file.md").error(), vault::inspect::kChooseExistingFolder);
  EXPECT_EQ(inspect_vault_path(tmp_ / "missing").error(), vault::inspect::kChooseExistingFolder);
}

TEST_F(InspectVaultPathTest, UnlistableSubFolderFailsTheWholeInspection) {
  // Root can list a folder whatever its mode, so the failure this test needs would not occur.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  tmp_.write("locked/inner/n.md", "n");
  ::chmod((tmp_ / "locked/inner").c_str(), 0);
  // The mode is restored before any assertion. A failing ASSERT leaves the test at once, and the
  // temporary folder could then not be cleared away.
  auto report = inspect_vault_path(tmp_ / "locked");
  ::chmod((tmp_ / "locked/inner").c_str(), 0755);
  ASSERT_FALSE(report);
  // Searching backwards from position 0 is a test for a prefix; the system's own error text after
  // it is left open.
  EXPECT_EQ(report.error().rfind("read " + (tmp_ / "locked/inner").string() + ": ", 0), 0u) << report.error();
}

// Only a literal false turns the switch off. A missing file, a value of another type, a non-object
// and broken JSON all count as on.
TEST_F(InspectVaultPathTest, BrainSwitchDefaultsToOn) {
  struct Case {
    const char* settings;  // nullptr: no file
    bool expected;
  } cases[] = {
      {nullptr, true},
      {R"({"brainEnabled": false})", false},
      {R"({"brainEnabled": true})", true},
      {R"({"brainEnabled": "no"})", true},
      {"[]", true},
      {"{broken", true},
  };
  for (const Case& c : cases) {
    testing_support::TempDir vault;
    if (c.settings != nullptr) vault.write(".velkin/settings.json", c.settings);
    EXPECT_EQ(vault::inspect::read_vault_brain_enabled(vault.path()), c.expected)
        << (c.settings ? c.settings : "(none)");
  }
  // Present but unreadable: a folder where the file should be.
  testing_support::TempDir vault;
  // Unlike a missing or broken file, one that exists but cannot be read counts as off.
  fs::create_directories(vault / ".velkin/settings.json");
  EXPECT_FALSE(vault::inspect::read_vault_brain_enabled(vault.path()));
}

}  // namespace
