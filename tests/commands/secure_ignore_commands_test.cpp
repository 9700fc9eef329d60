// A secure note's .gitignore entry by name: a failure to list it is
// reported, and the next write of the note lists it after all.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/json.h"
#include "store/revision.h"
#include "support/temp_dir.h"
#include "vault_fixture.h"

namespace {

using namespace vault_commands_test;

class SecureIgnoreCommandsTest : public VaultCommandsTest {
 protected:
  SecureIgnoreCommandsTest() { add_root("default", "home"); }

  std::string revision(std::string_view rel) { return store::revision_of(testing_support::read_file(tmp_ / rel)); }
  std::string ignored() {
    std::error_code ec;
    if (!fs::is_regular_file(tmp_ / "home/.gitignore", ec)) return "";
    return testing_support::read_file(tmp_ / "home/.gitignore");
  }
  Reply write_block(std::string block) {
    Json args = Json::object();
    args["id"] = "N1";
    args["block"] = block;
    args["expectedRevision"] = revision("home/Notes/plan.md");
    return call_json("corpus_write_frontmatter_raw", args);
  }
  Reply save(std::string body) {
    Json args = Json::object();
    args["id"] = "N1";
    args["body"] = body;
    args["expectedRevision"] = revision("home/Notes/plan.md");
    return call_json("corpus_write", args);
  }
  // Something .gitignore cannot be read or written as.
  void break_ignore_file() { fs::create_directories(tmp_ / "home/.gitignore/x"); }
  void mend_ignore_file() { fs::remove_all(tmp_ / "home/.gitignore"); }
};

TEST_F(SecureIgnoreCommandsTest, AFailedEntryIsReportedThenRetriedByTheNextBlockWrite) {
  write("home/Notes/plan.md", "---\nid: N1\n---\n# Plan\n");
  break_ignore_file();
  Reply marked = write_block("id: N1\nsecure: true");
  ASSERT_FALSE(marked);
  EXPECT_TRUE(marked.error().starts_with("couldn't read the existing file: ")) << marked.error();
  // The note is written, and the caller was told its entry is missing.
  EXPECT_NE(testing_support::read_file(tmp_ / "home/Notes/plan.md").find("secure: true"), std::string::npos);

  mend_ignore_file();
  ASSERT_TRUE(write_block("id: N1\nsecure: true\ntags: [a]"));
  EXPECT_EQ(ignored(), "Notes/plan.md\n");
}

TEST_F(SecureIgnoreCommandsTest, ASecureNoteIsNotSavedWhileItsEntryCannotBeKept) {
  write("home/Notes/plan.md", "---\nid: N1\nsecure: true\n---\n# Plan\n");
  break_ignore_file();
  const std::string before = testing_support::read_file(tmp_ / "home/Notes/plan.md");
  Reply refused = save("# Plan\nmore\n");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("couldn't read the existing file: ")) << refused.error();
  EXPECT_EQ(testing_support::read_file(tmp_ / "home/Notes/plan.md"), before);

  mend_ignore_file();
  Reply saved = save("# Plan\nmore\n");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(ignored(), "Notes/plan.md\n");
}

}  // namespace
