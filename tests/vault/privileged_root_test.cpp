/*
 * Checks which folders may become a vault root and where a single file may be saved. A root is
 * refused when it lies inside a protected folder or contains one, while a saved file is refused
 * only when it lands inside. Both rules work on canonical paths, so links are resolved before
 * anything is compared. The fixture builds a small home folder and passes its places in
 * explicitly, so the real home is not consulted.
 */
#include "vault/privileged_root.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class PrivilegedRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = tmp_ / "home/me";
    config_ = home_ / ".config/com.velkin.app";
    // The folders are really created because the check resolves the folder it is given and fails
    // on one that does not exist.
    for (const char* rel : {"Documents/Notes", ".ssh/notes", ".codexnotes", ".sshkeys", ".config/com.velkin.app",
                            ".local/share/keyrings/login", ".local/share/notes", ".pki/nssdb", ".mozilla/firefox",
                            ".config/chromium/Default", ".aws", "Library/Keychains", ".tavrin/ai"}) {
      fs::create_directories(home_ / rel);
    }
    places_ = {home_, config_};
  }

  // Reads places_ at the time of the call, so a test can change or clear the home folder between
  // two checks.
  base::Status check(const fs::path& folder) { return vault::reject_privileged_root(folder, places_); }

  testing_support::TempDir tmp_;
  fs::path home_;
  fs::path config_;
  vault::PrivilegedPlaces places_;
};

TEST_F(PrivilegedRootTest, RefusesHomeItsAncestorsAndProtectedFolders) {
  // The list covers both directions: .ssh/notes lies inside a protected folder, while .local/share
  // and .local are refused because keyrings lies below them.
  for (const fs::path& folder :
       {home_, home_.parent_path(), tmp_.path(), fs::path("/"), home_ / ".ssh", home_ / ".ssh/notes",
        home_ / "Library", home_ / "Library/Keychains", home_ / ".config", home_ / ".aws", home_ / ".tavrin/ai",
        // Linux credential stores
        home_ / ".local/share/keyrings", home_ / ".local/share/keyrings/login", home_ / ".local/share",
        home_ / ".local", home_ / ".pki", home_ / ".pki/nssdb", home_ / ".mozilla/firefox",
        home_ / ".config/chromium/Default",
        // the configuration folder and what contains it
        config_}) {
    auto result = check(folder);
    ASSERT_FALSE(result) << folder;
    EXPECT_EQ(result.error(), vault::kPrivilegedRootRefusal) << folder;
  }
}

// A comparison of plain text would take .sshkeys for something inside .ssh. Also,
// .local/share/notes is accepted although .local/share is not, since it neither holds a protected
// folder nor lies in one.
TEST_F(PrivilegedRootTest, AcceptsOrdinaryFoldersComparingWholeComponents) {
  for (const fs::path& folder : {home_ / "Documents/Notes", home_ / "Documents", home_ / ".codexnotes",
                                 home_ / ".sshkeys", home_ / ".local/share/notes"}) {
    EXPECT_TRUE(check(folder)) << folder;
  }
}

TEST_F(PrivilegedRootTest, ResolvesLinksOnBothSides) {
  // A link elsewhere into a protected folder is refused...
  fs::create_directory_symlink(home_ / ".aws", tmp_ / "innocent");
  EXPECT_EQ(check(tmp_ / "innocent").error(), vault::kPrivilegedRootRefusal);
  // ...and so is the target of a protected folder that is itself a link.
  fs::create_directories(tmp_ / "secure/gnupg");
  // The home folder has only the link, so the real folder must be protected by where the link
  // leads, and its parent must be refused for containing it.
  fs::create_directory_symlink(tmp_ / "secure/gnupg", home_ / ".gnupg");
  EXPECT_EQ(check(tmp_ / "secure/gnupg").error(), vault::kPrivilegedRootRefusal);
  EXPECT_EQ(check(tmp_ / "secure").error(), vault::kPrivilegedRootRefusal);
  // A home reached through a link is compared in its canonical form.
  fs::create_directory_symlink(home_, tmp_ / "homelink");
  // The folders checked next are given by their real path, while home is now known only through
  // the link; without resolving it they would seem to have nothing in common.
  places_.home = tmp_ / "homelink";
  EXPECT_EQ(check(home_ / ".ssh").error(), vault::kPrivilegedRootRefusal);
  EXPECT_TRUE(check(home_ / "Documents/Notes"));
}

// The credential folders are defined relative to home, so without a home .ssh and .aws are
// accepted.
TEST_F(PrivilegedRootTest, WithoutHomeOnlyTheApplicationFolderIsProtected) {
  places_.home.reset();
  EXPECT_TRUE(check(home_ / ".ssh"));
  EXPECT_TRUE(check(home_ / ".aws"));
  EXPECT_EQ(check(home_).error(), vault::kPrivilegedRootRefusal);  // contains the application folder
  EXPECT_EQ(check(config_).error(), vault::kPrivilegedRootRefusal);
  EXPECT_EQ(check(home_ / ".config").error(), vault::kPrivilegedRootRefusal);  // contains it
}

TEST_F(PrivilegedRootTest, UnresolvableFoldersAreReported) {
  EXPECT_EQ(check(tmp_ / "missing").error(), "canonicalize selected folder: No such file or directory (os error 2)");
  // A home that is set but cannot be resolved is an error, unlike one that is not set. Carrying on
  // would drop the protection without a word.
  places_.home = tmp_ / "no-home";
  EXPECT_EQ(check(home_ / "Documents").error(), "canonicalize home: No such file or directory (os error 2)");
}

// A file the user saves outside any vault: anywhere but inside the
// protected folders, the home folder itself included.
TEST_F(PrivilegedRootTest, SavedFilesStayOutOfProtectedFolders) {
  // Placed inside an ordinary folder, so a path that looks harmless as text ends up in .ssh.
  fs::create_directory_symlink(home_ / ".ssh", home_ / "Documents/keys");
  struct Case {
    fs::path file;
    std::string sentence;  // empty: allowed
  };
  const std::string refused = vault::kPrivilegedDestinationRefusal;
  // None of these files exists yet, so it is the folder around them that gets resolved; that is
  // why a missing folder gives an error. The home folder may hold a file although it is refused as
  // a root.
  const std::vector<Case> cases = {
      {home_ / "note.pdf", ""},
      {home_ / "Documents/Notes/note.pdf", ""},
      {home_ / ".sshkeys/note.pdf", ""},
      {tmp_ / "note.pdf", ""},
      {home_ / ".ssh/note.pdf", refused},
      {home_ / ".ssh/notes/note.pdf", refused},
      {home_ / ".config/chromium/Default/note.pdf", refused},
      {config_ / "note.pdf", refused},
      {home_ / "Documents/keys/note.pdf", refused},  // through a link
      {home_ / "Missing/note.pdf", "canonicalize chosen folder: No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    base::Status result = vault::reject_privileged_destination(c.file, places_);
    EXPECT_EQ(result ? std::string() : result.error(), c.sentence) << c.file;
  }
}

// A trailing slash on the outer path makes no difference, a path is within itself, and everything
// absolute is within the root. /a/bc is not within /a/b, though the text starts the same.
TEST(PathIsWithin, ComparesComponents) {
  EXPECT_TRUE(vault::path_is_within("/a/b/c", "/a/b"));
  EXPECT_TRUE(vault::path_is_within("/a/b", "/a/b/"));
  EXPECT_TRUE(vault::path_is_within("/a/b", "/"));
  EXPECT_FALSE(vault::path_is_within("/a/bc", "/a/b"));
  EXPECT_FALSE(vault::path_is_within("/a", "/a/b"));
}

}  // namespace
