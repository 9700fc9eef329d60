// Revisions, the vault-relative path guard, folder-name rules and the readers.
#include <gtest/gtest.h>

#include <cerrno>

#include <fmt/format.h>

#include "store/paths.h"
#include "store/readers.h"
#include "store/revision.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Checks the store's rules for file revisions, vault-relative paths, folder names and file readers
// against files in a temporary directory. A revision is computed from the bytes alone, and
// check_revision compares a caller's revision with one taken from the current bytes.
// resolve_in_root turns a relative path into one below the root, and read_text_in_root reports the
// same refusal for a path that leaves it. Most failures are compared by their full error text, so
// rewording a message in the store breaks these tests.
TEST(Revision, HashOfTheExactBytes) {
  EXPECT_EQ(store::revision_of(""), "fnv1a64:cbf29ce484222325");
  EXPECT_EQ(store::revision_of("abc"), "fnv1a64:e71fa2190541574b");
  // A hash with leading zero digits keeps all 16 digits.
  EXPECT_EQ(store::revision_of("k9000"), "fnv1a64:00a93efcb6745273");
  // No line-ending conversion.
  EXPECT_NE(store::revision_of("a\r\n"), store::revision_of("a\n"));
}

TEST(Revision, CheckRefusesBlankAndAnyDifference) {
  const std::string bytes = "---\nid: x\n---\nbody";
  const std::string current = store::revision_of(bytes);
  EXPECT_TRUE(store::check_revision(current, bytes));
  const std::string required = "expectedRevision is required; read the item immediately before editing it";
  // Whitespace alone counts as no revision at all: it gets the "required" message, not the
  // conflict message with its two revisions.
  for (std::string_view blank : {"", "   ", "\t\n"}) {
    auto result = store::check_revision(blank, bytes);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), required);
  }
  // Only the blank test ignores whitespace. One trailing space after the correct revision is
  // already a conflict, so callers must hand back the exact string they were given.
  for (std::string stale : {current + " ", std::string("fnv1a64:cbf29ce484222325")}) {
    auto result = store::check_revision(stale, bytes);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              fmt::format("revision conflict: expected {}, found {}; the file changed after it was opened", stale,
                          current));
  }
}

// Each test gets a new vault with real folders beside links of three kinds: one to a folder inside
// the vault, one to a folder outside it, and one whose target is never created.
class ResolveInRoot : public ::testing::Test {
 protected:
  // Must stay declared before root, whose initializer reads it; members are initialized in
  // declaration order.
  TempDir dir;
  fs::path root = dir / "vault";
  void SetUp() override {
    dir.write("vault/real/note.md", "x");
    dir.write("vault/a/b/file.md", "x");
    dir.write("outside/secret.md", "x");
    // The links come after the writes because a/b has to exist before a link can be made in it.
    fs::create_directory_symlink(root / "real", root / "link");
    fs::create_directory_symlink(dir / "outside", root / "a/b/out");
    fs::create_symlink(root / "nothing-here", root / "dangling");
  }
};

TEST_F(ResolveInRoot, RefusesPathsThatLeaveTheRootByName) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the length of the literal, so the path with the embedded NUL arrives
  // whole. As a plain C string it would end at "real", a folder that exists. Note that a leading
  // "./" is refused, while a "." further in is dropped, and that a/../b is refused although it
  // would end up inside the root.
  for (std::string_view rel : {"../x"sv, "/etc/x"sv, "./a"sv, "a/../b"sv, "."sv, "a/.."sv, "//a"sv, "real\0/x"sv}) {
    auto result = store::resolve_in_root(root, rel);
    ASSERT_FALSE(result) << rel;
    EXPECT_EQ(result.error(), fmt::format("path must stay relative to the corpus: {}", rel));
  }
}

TEST_F(ResolveInRoot, AcceptsPlainComponents) {
  struct Case {
    std::string_view rel;
    fs::path expected;
  } cases[] = {
      {"", root},
      {"a/./b", root / "a/b"},
      {"a//b", root / "a/b"},
      {"a/b/", root / "a/b"},
      {"real/note.md", root / "real/note.md"},
      {"new.md", root / "new.md"},
      // Beyond the first missing component nothing is inspected.
      {"missing/x/y.md", root / "missing/x/y.md"},
  };
  for (const auto& c : cases) {
    auto result = store::resolve_in_root(root, c.rel);
    // The streamed text is evaluated only when the assertion fails, so error() is not called on a
    // successful result.
    ASSERT_TRUE(result) << c.rel << ": " << result.error();
    // Path equality compares element by element: a "." or a trailing slash left in the result
    // would fail here, but a doubled slash alone would not.
    EXPECT_EQ(result->absolute(), c.expected) << c.rel;
  }
}

TEST_F(ResolveInRoot, RefusesSymbolicLinksAnywhereOnTheExistingPath) {
  // Even a link that points inside the vault, even a dangling one.
  for (std::string_view rel : {"link", "link/note.md", "link/new.md", "a/b/out/secret.md", "dangling", "dangling/x"}) {
    auto result = store::resolve_in_root(root, rel);
    ASSERT_FALSE(result) << rel;
    // The message names the whole requested path, not the component that is the link. For
    // link/new.md the missing last part makes no difference, since the link comes before it.
    EXPECT_EQ(result.error(), fmt::format("refusing symlink inside the corpus: {}", rel));
  }
}

TEST_F(ResolveInRoot, OtherRefusals) {
  auto relative_root = store::resolve_in_root("vault", "a");
  ASSERT_FALSE(relative_root);
  EXPECT_EQ(relative_root.error(), "registered corpus root must be absolute");
  EXPECT_FALSE(store::resolve_in_root("", "a"));

  // The root is trusted as registered: one reached through a link is opened
  // through it, and what lies below is resolved from that handle.
  fs::create_directory_symlink(root, dir / "vault-alias");
  auto through_alias = store::resolve_in_root(dir / "vault-alias", "real/note.md");
  ASSERT_TRUE(through_alias) << through_alias.error();
  // The result keeps the alias as the caller spelled it; it is not replaced by the link's target.
  EXPECT_EQ(through_alias->absolute(), dir / "vault-alias/real/note.md");
  // A missing root is an error, unlike a missing component below the root, which resolves
  // normally.
  auto missing_root = store::resolve_in_root(dir / "no-such-vault", "a");
  ASSERT_FALSE(missing_root);
  EXPECT_EQ(missing_root.error(),
            fmt::format("open {}: No such file or directory (os error 2)", (dir / "no-such-vault").string()));

  // A regular file in the middle of the path is not treated like a missing component: looking
  // below note.md fails with ENOTDIR, and that error is passed on.
  auto under_file = store::resolve_in_root(root, "real/note.md/x");
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error(), fmt::format("inspect {}: Not a directory (os error 20)", (root / "real/note.md/x").string()));
}

TEST(FolderNames, Rules) {
  struct Case {
    std::string_view rel;
    const char* error;  // null when accepted
  } cases[] = {
      {"a b/c-d", nullptr},
      {"Projects", nullptr},
      {"a/", "invalid folder name: \"\""},
      {"a//b", "invalid folder name: \"\""},
      {"", "invalid folder name: \"\""},
      {".hidden", "invalid folder name: \".hidden\""},
      {"a/.git", "invalid folder name: \".git\""},
      {"x:y", "invalid folder name: \"x:y\""},
      {std::string_view("a\0b", 3), "invalid folder name: \"a\\0b\""},
      {"ok/\"q\":\\\t", "invalid folder name: \"\\\"q\\\":\\\\\\t\""},
      {"/abs", "folder path must be relative: /abs"},
  };
  for (const auto& c : cases) {
    // The path is split at slashes and the error quotes only the offending component, escaped. For
    // the case starting with "ok/", the first part passes and the second is reported with its
    // quotes, backslash and tab escaped. An absolute path gets a message of its own.
    auto result = store::validate_folder_rel(c.rel);
    if (c.error == nullptr) {
      EXPECT_TRUE(result) << c.rel;
    } else {
      ASSERT_FALSE(result) << c.rel;
      EXPECT_EQ(result.error(), c.error);
    }
  }
  // This function takes a single component, so the slash that separates parts in
  // validate_folder_rel is itself invalid here.
  auto slash = store::validate_folder_name("a/b");
  ASSERT_FALSE(slash);
  EXPECT_EQ(slash.error(), "invalid folder name: \"a/b\"");
  EXPECT_EQ(store::folder_of_rel("wiki/Projects/plan.md"), "wiki/Projects");
  // A note at the top level has no slash, which gives an empty folder, a value validate_folder_rel
  // would refuse.
  EXPECT_EQ(store::folder_of_rel("plan.md"), "");
}

TEST(Readers, AbsentUnreadableAndPresentFiles) {
  TempDir dir;
  dir.write("note.md", "hello");
  // Neither byte can occur in UTF-8, so the file opens and reads but is not text.
  dir.write("bad.md", "\xff\xfe");
  dir.write("blank.txt", " \n\t ");
  dir.write("padded.txt", "  value \n");
  fs::create_directory(dir / "folder");

  auto absent = store::read_existing_text(dir / "none.md");
  ASSERT_TRUE(absent);
  // Two layers: the outer result tells whether reading failed, the inner optional whether the file
  // exists. An absent file is therefore a success without a value.
  EXPECT_FALSE(absent->has_value());
  auto present = store::read_existing_text(dir / "note.md");
  ASSERT_TRUE(present);
  EXPECT_EQ(present->value(), "hello");
  auto not_utf8 = store::read_existing_text(dir / "bad.md");
  ASSERT_FALSE(not_utf8);
  EXPECT_EQ(not_utf8.error(), "couldn't read the existing file: stream did not contain valid UTF-8");
  auto folder = store::read_existing_text(dir / "folder");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "couldn't read the existing file: Is a directory (os error 21)");

  EXPECT_EQ(store::read_text_in_root(dir.path(), "note.md").value(), "hello");
  // Here an absent file reads as empty text, so a caller that must tell absent from empty needs
  // read_existing_text.
  EXPECT_EQ(store::read_text_in_root(dir.path(), "none.md").value(), "");
  EXPECT_EQ(store::read_text_in_root(dir.path(), "folder").error(), "read folder: Is a directory (os error 21)");
  EXPECT_EQ(store::read_text_in_root(dir.path(), "../x").error(), "path must stay relative to the corpus: ../x");

  EXPECT_EQ(store::read_trimmed_file(dir.path(), "padded.txt"), "value");
  // Blank, missing and non-UTF-8 files all come back as nullopt; the caller cannot learn which it
  // was.
  EXPECT_EQ(store::read_trimmed_file(dir.path(), "blank.txt"), std::nullopt);
  EXPECT_EQ(store::read_trimmed_file(dir.path(), "none.txt"), std::nullopt);
  EXPECT_EQ(store::read_trimmed_file(dir.path(), "bad.md"), std::nullopt);
}

TEST(Readers, NoFollowReaderRefusesAFinalSymbolicLink) {
  TempDir dir;
  dir.write("note.md", "hello");
  fs::create_symlink(dir / "note.md", dir / "link.md");
  EXPECT_EQ(platform::files::read_file_bytes_no_follow(dir / "note.md").value(), "hello");
  EXPECT_EQ(platform::files::read_file_bytes(dir / "link.md").value(), "hello");
  auto linked = platform::files::read_file_bytes_no_follow(dir / "link.md");
  ASSERT_FALSE(linked);
  // ELOOP is what open reports when O_NOFOLLOW meets a link as the last component. The plain
  // reader above follows the same link to the note.
  EXPECT_EQ(linked.error().value(), ELOOP);
}

}  // namespace
