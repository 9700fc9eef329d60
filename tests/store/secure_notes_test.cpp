// Secure protection on and off, relocation between folders, and the lines
// secure notes keep in the vault's .gitignore.
#include <gtest/gtest.h>

#include "base/clock.h"
#include "store/gitignore.h"
#include "store/note_fixture.h"
#include "store/notes.h"
#include "support/child_process.h"

namespace {

using notes_test::Vault;

bool has_line(const std::vector<std::string>& lines, std::string_view line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(SecureProtection, OnMovesIntoTheLaneAndOffMovesBack) {
  Vault v(true);
  v.write("wiki/projects/plan.md", "---\nid: plan\nupdated: 2024-01-02\n---\n\n# Plan\nbody");
  v.write(".gitignore", "node_modules");
  ASSERT_TRUE(v->list());

  ASSERT_TRUE(v->notes().set_secure("plan", true));
  EXPECT_FALSE(v.exists("wiki/projects/plan.md"));
  auto lines = v.lines("wiki/_secure/plan.md");
  EXPECT_TRUE(has_line(lines, "secure_origin: wiki/projects"));
  EXPECT_TRUE(has_line(lines, "secure: true"));
  EXPECT_EQ(v.read(".gitignore"), "node_modules\nwiki/_secure/plan.md\n");
  EXPECT_EQ(v->note_index().at("plan"), "wiki/_secure/plan.md");

  // Local-AI permission given while secure goes away with protection.
  v.write("wiki/_secure/plan.md", v.read("wiki/_secure/plan.md").replace(4, 0, "local_ai_allowed: true\n"));
  ASSERT_TRUE(v->notes().set_secure("plan", false));
  lines = v.lines("wiki/projects/plan.md");
  EXPECT_FALSE(has_line(lines, "secure: true"));
  EXPECT_FALSE(has_line(lines, "secure_origin: wiki/projects"));
  EXPECT_FALSE(has_line(lines, "local_ai_allowed: true"));
  EXPECT_EQ(v.read(".gitignore"), "node_modules\n");
  auto fm = store::parse_frontmatter(v.read("wiki/projects/plan.md")).frontmatter;
  EXPECT_EQ(fm->updated, "2024-01-02");  // a relocation keeps `updated`
  EXPECT_EQ(v->notes().read("plan")->body, "# Plan\nbody");
}

TEST(SecureProtection, RootOriginsLaneOriginsAndNotesAlreadyInTheLane) {
  Vault v(false);
  v.write("top.md", "---\nid: top\n---\n\n# Top");
  v.write("Secure notes/deep/in.md", "---\nid: in\n---\n\n# In");
  v.write("Secure notes/odd.md", "---\nid: odd\nsecure: true\nsecure_origin: Secure notes/deep\n---\n\n# Odd");
  v.write("Inbox/out.md", "---\nid: out\nsecure: true\n---\n\n# Out");
  ASSERT_TRUE(v->list());

  ASSERT_TRUE(v->notes().set_secure("top", true));
  EXPECT_TRUE(has_line(v.lines("Secure notes/top.md"), "secure_origin: "));
  ASSERT_TRUE(v->notes().set_secure("top", false));
  EXPECT_TRUE(v.exists("top.md"));

  ASSERT_TRUE(v->notes().set_secure("in", true));
  EXPECT_TRUE(v.exists("Secure notes/deep/in.md"));
  auto lines = v.lines("Secure notes/deep/in.md");
  EXPECT_TRUE(has_line(lines, "secure: true"));
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("secure_origin"); }), 0);

  ASSERT_TRUE(v->notes().set_secure("odd", false));  // its origin lies in the lane
  EXPECT_TRUE(v.exists("Inbox/odd.md"));

  ASSERT_TRUE(v->notes().set_secure("out", false));  // outside the lane: stays
  EXPECT_TRUE(v.exists("Inbox/out.md"));
  EXPECT_FALSE(has_line(v.lines("Inbox/out.md"), "secure: true"));
}

TEST(SecureProtection, RefusalsChangeNothing) {
  Vault v(false);
  const std::string token = "\n-----BEGIN RSA PRIVATE KEY-----\nMIIB\n";
  const std::string secret_note = "---\nid: s\nsecure: true\n---\n\ntoken " + token;
  v.write("Secure notes/s.md", secret_note);
  v.write("Inbox/noid.md", "# no id");
  ASSERT_TRUE(v->list());
  EXPECT_EQ(v->notes().set_secure("s", false).error(), "Remove the detected secret from the note before removing secure protection");
  EXPECT_EQ(v.read("Secure notes/s.md"), secret_note);
  EXPECT_EQ(v->notes().set_secure("Inbox/noid.md", true).error(), "secure notes require a stable frontmatter id");
  EXPECT_EQ(v.read("Inbox/noid.md"), "# no id");
  EXPECT_FALSE(v.exists(".gitignore"));
  v->set_read_only(true);
  EXPECT_EQ(v->notes().set_secure("s", false).error(),
            "this vault is connected read-only — allow writes in Settings → Location first");
}

TEST(SecureProtection, OriginThatLeavesTheVaultOrItsLibraryIsRefused) {
  Vault v(true);
  std::filesystem::create_directories(v.dir / "outside");
  std::filesystem::create_symlink(v.dir / "outside", v.root() / "wiki/link");
  v.write("wiki/_secure/a.md", "---\nid: a\nsecure: true\nsecure_origin: wiki/link/x\n---\n\n# A");
  v.write("wiki/_secure/b.md", "---\nid: b\nsecure: true\nsecure_origin: identity\n---\n\n# B");
  v.write("wiki/_secure/c.md", "---\nid: c\nsecure: true\nsecure_origin: ../escape\n---\n\n# C");
  ASSERT_TRUE(v->list());
  EXPECT_EQ(v->notes().set_secure("a", false).error(), "refusing symlink inside the corpus: wiki/link/x");
  EXPECT_EQ(v->notes().set_secure("b", false).error(),
            "this location is read-only to velkin in this vault — it writes Library notes, chats, and boards (refused: "
            "identity)");
  EXPECT_EQ(v->notes().set_secure("c", false).error(), "invalid folder name: \"..\"");
  EXPECT_TRUE(std::filesystem::is_empty(v.dir / "outside"));
  EXPECT_FALSE(v.exists("identity"));
  EXPECT_TRUE(v.exists("wiki/_secure/a.md"));
  EXPECT_TRUE(v.exists("wiki/_secure/b.md"));
}

TEST(Relocate, OriginFollowsTheSinksAndSecureNotesFolderMakesSecure) {
  Vault v(true);
  v.write("wiki/notes/n.md", "---\nid: n\n---\n\n# N");
  ASSERT_TRUE(v->list());
  auto trashed = v->notes().relocate_note("n", "wiki/notes/n.md", "trash");
  ASSERT_TRUE(trashed) << trashed.error();
  EXPECT_EQ(trashed->origin, "wiki/notes");
  EXPECT_EQ(trashed->folder_id, "Trash");
  auto archived = v->notes().relocate_note("n", "trash/n.md", "archive");
  ASSERT_TRUE(archived);
  EXPECT_EQ(archived->origin, "wiki/notes");
  auto back = v->notes().relocate_note("n", "archive/n.md", "wiki");
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->origin);
  EXPECT_FALSE(store::parse_frontmatter(v.read("wiki/n.md")).frontmatter->origin);

  Vault plain(false);
  plain.write("Inbox/p.md", "---\nid: p\n---\n\n# P");
  ASSERT_TRUE(plain->list());
  ASSERT_TRUE(plain->notes().relocate_note("p", "Inbox/p.md", "Secure notes/Work"));
  EXPECT_TRUE(has_line(plain.lines("Secure notes/Work/p.md"), "secure: true"));
  EXPECT_EQ(plain.read(".gitignore"), "Secure notes/Work/p.md\n");
}

TEST(GitIgnore, AddRemoveAndPatternsForGlobCharacters) {
  Vault v(false);
  v.write(".gitignore", "build");
  ASSERT_TRUE(v->notes().gitignore_add("Secure notes/a.md"));
  ASSERT_TRUE(v->notes().gitignore_add("Secure notes/a.md"));
  EXPECT_EQ(v.read(".gitignore"), "build\nSecure notes/a.md\n");

  v.write(".gitignore", "x\r\n  Secure notes/a.md  \r\n\r\nSecure notes/a.md\r\ny");
  ASSERT_TRUE(v->notes().gitignore_remove("Secure notes/a.md"));
  EXPECT_EQ(v.read(".gitignore"), "x\n\ny\n");
  std::filesystem::remove(v.root() / ".gitignore");
  ASSERT_TRUE(v->notes().gitignore_remove("Secure notes/a.md"));
  EXPECT_FALSE(v.exists(".gitignore"));

  // Exactly that file, whatever characters its name holds.
  struct Case {
    std::string path, pattern;
  };
  const std::vector<Case> cases = {
      {"Secure notes/plain name-1.md", "Secure notes/plain name-1.md"},
      {"Secure notes/[draft] *v2?.md", "Secure notes/\\[draft\\] \\*v2\\?.md"},
      {"!important.md", "\\!important.md"},
      {"#tag.md", "\\#tag.md"},
      {"a#b.md", "a#b.md"},
      {"back\\slash.md", "back\\\\slash.md"},
      {"trailing.md  ", "trailing.md\\ \\ "},
  };
  for (const auto& c : cases) EXPECT_EQ(store::gitignore_pattern(c.path), c.pattern) << c.path;
  ASSERT_TRUE(v->notes().gitignore_add("Secure notes/[draft] *v2?.md"));
  ASSERT_TRUE(v->notes().gitignore_add("trailing.md  "));
  EXPECT_EQ(v.read(".gitignore"), "Secure notes/\\[draft\\] \\*v2\\?.md\ntrailing.md\\ \\ \n");
  ASSERT_TRUE(v->notes().gitignore_remove("Secure notes/[draft] *v2?.md"));
  ASSERT_TRUE(v->notes().gitignore_remove("trailing.md  "));
  EXPECT_EQ(v.read(".gitignore"), "");
  EXPECT_EQ(v->notes().gitignore_add("a\n!b").error(), "a path with a line break cannot be listed in .gitignore: \"a\\n!b\"");
}

// Writers that hold only the vault's root (a note written into a contract
// vault) list their paths through the same steps: git, asked about each file,
// matches exactly the named one — not a comment, a negation or a glob.
TEST(GitIgnore, TheRootEntryListsPathsGitMatchesLiterally) {
  testing_support::TempDir dir;
  dir.write("v/.gitignore", "node_modules");
  auto root = platform::files::RootDir::open(dir / "v");
  ASSERT_TRUE(root) << root.error();
  base::FakeClock clock;
  for (const char* name : {"#plan.md", "!x.md", "a*b.md", "a*b.md"}) {
    ASSERT_TRUE(store::gitignore_add(*root, name, clock)) << name;
  }
  EXPECT_EQ(dir.read("v/.gitignore"), "node_modules\n\\#plan.md\n\\!x.md\na\\*b.md\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "v/.gitignore.lock"));

  const std::string git = "/usr/bin/git";
  if (std::filesystem::exists(git)) {
    const std::vector<std::string> env = {"HOME=" + dir.path().string(), "GIT_CONFIG_NOSYSTEM=1", "PATH=/usr/bin:/bin"};
    const std::string work = (dir / "v").string();
    ASSERT_EQ(testing_support::run_child(git, {"-C", work, "init", "-q"}, env).exit_status, 0);
    struct Case {
      const char* path;
      int status;  // git check-ignore: 0 ignored, 1 not ignored
    } cases[] = {{"#plan.md", 0}, {"!x.md", 0}, {"a*b.md", 0}, {"aXb.md", 1}, {"x.md", 1}, {"plan.md", 1}};
    for (const auto& c : cases) {
      auto asked = testing_support::run_child(git, {"-C", work, "check-ignore", "--no-index", "-q", "--", c.path}, env);
      EXPECT_EQ(asked.exit_status, c.status) << c.path << ": " << asked.err;
    }
  }

  // What cannot be read is never replaced; a linked file is never followed.
  dir.write("v/.gitignore", "keep\xff\n");
  EXPECT_EQ(store::gitignore_add(*root, "n.md", clock).error(),
            "couldn't read the existing file: stream did not contain valid UTF-8");
  EXPECT_EQ(dir.read("v/.gitignore"), "keep\xff\n");
  std::filesystem::remove(dir / "v/.gitignore");
  dir.write("elsewhere.txt", "mine\n");
  std::filesystem::create_symlink(dir / "elsewhere.txt", dir / "v/.gitignore");
  EXPECT_EQ(store::gitignore_add(*root, "n.md", clock).error(), "refusing symlink inside the corpus: .gitignore");
  EXPECT_EQ(dir.read("elsewhere.txt"), "mine\n");
  EXPECT_EQ(store::gitignore_add(*root, "a\nb", clock).error(),
            "a path with a line break cannot be listed in .gitignore: \"a\\nb\"");
}

}  // namespace
