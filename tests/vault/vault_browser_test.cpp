/*
 * Drives the folder browser's commands against real directories in a temporary Home and checks the
 * views, refusals and grants they produce. A start command opens a session in the shared state
 * object; later commands move it, create folders or select one, and each takes its current folder
 * from that state. A successful selection records a grant for the folder and ends the session,
 * while a refused command leaves the session where it was. For this reason many tests finish with
 * a refresh, which shows the current folder or reports that no session is open. The name rules and
 * the JSON form are tested without a session.
 */
#include "vault/vault_browser.h"
#include "base/json.h"

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <unistd.h>

#include <stdexcept>

#include "base/clock.h"
#include "platform/launcher_fake.h"
#include "support/temp_dir.h"
#include "vault/vault_browser_commands.h"

namespace {

namespace fs = std::filesystem;
using namespace vault::browser;

// Sessions run inside a temporary Home; the application's own folder sits
// visibly inside it so that its refusal can be reached by name.
class VaultBrowserTest : public ::testing::Test {
 protected:
  // Only Home and the outside folder are created. The application's own folder is merely named in
  // the places, so it does not turn up in listings unless a test creates it.
  VaultBrowserTest() {
    fs::create_directories(home_);
    fs::create_directories(outside_);
  }

  void mkdir(std::string_view rel) { fs::create_directories(home_ / rel); }
  void write(std::string_view rel, std::string_view text = "x") {
    fs::create_directories((home_ / rel).parent_path());
    testing_support::write_file(home_ / rel, text);
  }

  // Keeps the order of the view, so comparisons against a vector check the sorting as well as the
  // contents.
  std::vector<std::string> names(const VaultBrowserView& view) {
    std::vector<std::string> out;
    for (const auto& entry : view.directories) out.push_back(entry.name);
    return out;
  }
  // A failure is recorded but does not stop the test. The caller then goes on with an empty view,
  // so later expectations may fail as a consequence.
  VaultBrowserView start(bool require_empty = false) {
    auto view = vault_browser_start(state_, {require_empty});
    EXPECT_TRUE(view) << view.error();
    return view.value_or(VaultBrowserView{});
  }
  VaultBrowserView open(std::string name) {
    auto view = vault_browser_open_child(state_, {std::move(name)});
    EXPECT_TRUE(view) << view.error();
    return view.value_or(VaultBrowserView{});
  }

  // Members are initialised in declaration order and each path is built from an earlier one, so
  // the temporary folder must stay first. The clock likewise has to precede the grants that are
  // constructed with it.
  testing_support::TempDir tmp_;
  fs::path home_ = tmp_ / "home";
  fs::path outside_ = tmp_ / "outside";
  vault::PrivilegedPlaces places_{home_, home_ / "Apps" / "com.velkin.app"};
  // The callback reads the places each time it is called, so a test can change them after
  // construction and the next start sees the new value.
  VaultBrowserState state_{[this] { return places_; }};
  base::FakeClock clock_;
  vault::FolderAuthorizations grants_{clock_};
};

TEST_F(VaultBrowserTest, StartListsOnlyVisibleRealFoldersInNameOrder) {
  // Folded to lower case, "B" and "b" are equal and sort before "beta". The tie is decided by
  // bytes, 0x42 before 0x62, which gives B, b, Beta.
  for (auto name : {"Zeta", "alpha", "Beta", "b", "B", ".hidden"}) mkdir(name);
  write("archive.zip");
  // Links are left out of the listing wherever they lead, inside Home or outside it.
  fs::create_directory_symlink(home_ / "alpha", home_ / "Link");
  fs::create_directory_symlink(outside_, home_ / "Away");

  VaultBrowserView view = start();
  EXPECT_EQ(names(view), (std::vector<std::string>{"alpha", "B", "b", "Beta", "Zeta"}));
  EXPECT_EQ(view.absolute_path, home_.string());
  EXPECT_EQ(view.home_path, home_.string());
  EXPECT_EQ(view.display_path, "~");
  EXPECT_FALSE(view.can_go_back);
  EXPECT_FALSE(view.can_select);
  EXPECT_EQ(view.select_disabled_reason, kHomeNotSelectable);
}

TEST_F(VaultBrowserTest, NameThatIsNotUtf8IsListedWithReplacementCharacter) {
  // The byte E9 with no continuation bytes is invalid UTF-8. The view shows EF BF BD in its place,
  // which is U+FFFD, so the listed name no longer matches the bytes on disk.
  mkdir("caf\xe9");
  EXPECT_EQ(names(start()), (std::vector<std::string>{"caf\xEF\xBF\xBD"}));
}

// The comparison has two stages: lower-case forms first, raw bytes only when those are equal.
// Equality is therefore reached only by identical names, which keeps the listing order well
// defined.
TEST(VaultBrowserNames, OrderIsLowerCaseFormThenBytes) {
  struct Case {
    const char* a;
    const char* b;
    std::strong_ordering expected;
  } cases[] = {
      {"apple", "Banana", std::strong_ordering::less},
      {"Banana", "banana", std::strong_ordering::less},  // equal folded: upper case is the smaller byte
      {"banana", "cherry", std::strong_ordering::less},
      {"app", "apple", std::strong_ordering::less},
      {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9", std::strong_ordering::less},  // ÉTÉ before été
      {"\xC3\x89t\xC3\xA9", "f", std::strong_ordering::greater},               // é folds above ASCII
      {"same", "same", std::strong_ordering::equal},
  };
  for (const Case& c : cases) EXPECT_EQ(compare_entry_names(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

// The leading dot is judged before the slash: "../outside" breaks both rules but is reported as
// hidden, while "a/b" is reported as not a direct child. An empty name counts as hidden. The name
// with a zero byte needs its explicit length, since a plain C string would end after "a".
TEST(VaultBrowserNames, ChildNameRules) {
  struct Case {
    std::string name;
    const char* error;  // nullptr: accepted as passed
  } cases[] = {
      {"", kHiddenName},
      {".", kHiddenName},
      {"..", kHiddenName},
      {".ssh", kHiddenName},
      {"../outside", kHiddenName},
      {"a/b", kNotDirectChild},
      {"/etc", kNotDirectChild},
      {"/", kNotDirectChild},
      {std::string("a\0b", 3), kNotDirectChild},
      {"Notes", nullptr},
      {"Notes/", nullptr},
      {"My Notes", nullptr},
  };
  for (const Case& c : cases) {
    auto result = validate_child_name(c.name);
    if (c.error == nullptr) {
      // An accepted name comes back unchanged, so "Notes/" keeps its trailing slash and later
      // steps have to cope with it.
      EXPECT_EQ(result, c.name);
    } else {
      EXPECT_EQ(result.error(), c.error) << c.name;
    }
  }
}

TEST_F(VaultBrowserTest, OpenChildAndGoBackNeverAboveHome) {
  mkdir("Documents/Vault/inner");
  start();
  open("Documents");
  // The trailing slash is accepted but must not appear in the paths of the resulting view.
  VaultBrowserView vault = open("Vault/");
  EXPECT_EQ(vault.display_path, "~/Documents/Vault");
  EXPECT_EQ(vault.absolute_path, (home_ / "Documents/Vault").string());
  EXPECT_EQ(names(vault), std::vector<std::string>{"inner"});
  EXPECT_TRUE(vault.can_go_back);
  EXPECT_TRUE(vault.can_select);
  EXPECT_EQ(vault.select_disabled_reason, std::nullopt);

  EXPECT_EQ(vault_browser_go_back(state_)->display_path, "~/Documents");
  EXPECT_EQ(vault_browser_go_back(state_)->display_path, "~");
  // Going back at Home is a success that returns the same view, not an error.
  auto at_home = vault_browser_go_back(state_);  // nothing above Home
  ASSERT_TRUE(at_home);
  EXPECT_EQ(at_home->absolute_path, home_.string());
  EXPECT_FALSE(at_home->can_go_back);
}

TEST_F(VaultBrowserTest, GoBackFromVanishedParentReturnsHome) {
  mkdir("a/b");
  start();
  open("a");
  open("b");
  // The session stands in a/b when "a" is renamed, so the parent path it would return to no longer
  // exists. The fallback is Home rather than an error that would leave the user stuck.
  fs::rename(home_ / "a", home_ / "renamed");
  auto view = vault_browser_go_back(state_);
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(view->display_path, "~");
}

TEST_F(VaultBrowserTest, OpenChildRefusalsLeaveSessionWhereItWas) {
  mkdir("Docs");
  mkdir(".secret");
  mkdir("Inside");
  write("notes.txt");
  fs::create_directory_symlink(home_ / "Inside", home_ / "LinkIn");
  fs::create_directory_symlink(outside_, home_ / "LinkOut");
  fs::create_directory_symlink(home_ / ".secret", home_ / "LinkHidden");
  start();
  open("Docs");
  // This link sits inside Docs and points back to Home, so following it would leave the current
  // folder upwards without using "..".
  fs::create_directory_symlink(home_, home_ / "Docs" / "up");

  struct Case {
    std::string name;
    std::string error;
  } cases[] = {
      {".secret", kHiddenName},
      {"..", kHiddenName},
      {"", kHiddenName},
      {"../Inside", kHiddenName},
      {"Inside/../..", kNotDirectChild},
      {home_.string(), kNotDirectChild},
      {"up", kNotAccessibleFolder},
      {"missing", "Open folder missing: No such file or directory (os error 2)"},
  };
  // All cases run in the same session. "up" exists only in Docs, so its expected error also
  // depends on the earlier refusals not having moved the session.
  for (const Case& c : cases) {
    EXPECT_EQ(vault_browser_open_child(state_, {c.name}).error(), c.error) << c.name;
  }
  ASSERT_TRUE(vault_browser_go_back(state_));  // back at Home
  Case at_home[] = {
      {"notes.txt", kNotAccessibleFolder},
      {"LinkIn", kNotAccessibleFolder},
      {"LinkOut", kNotAccessibleFolder},
      {"LinkOut/", kNotAccessibleFolder},  // a trailing "/" must not follow the link
      {"LinkIn/", kNotAccessibleFolder},
      {"LinkHidden", kNotAccessibleFolder},
  };
  for (const Case& c : at_home) {
    EXPECT_EQ(vault_browser_open_child(state_, {c.name}).error(), c.error) << c.name;
  }
  // Refresh reports the session's own folder, which shows that none of the link attempts entered
  // its target.
  EXPECT_EQ(vault_browser_refresh(state_)->display_path, "~");
}

TEST_F(VaultBrowserTest, CreateFolderTrimsCreatesAndEnters) {
  start();
  // Blanks and tabs are trimmed at both ends before the name is used, so the folder on disk is
  // plain "Projects".
  auto made = vault_browser_create_folder(state_, {"  Projects \t"});
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->display_path, "~/Projects");
  EXPECT_TRUE(fs::is_directory(home_ / "Projects"));

  // Creating a folder also enters it. Without this step back, the second call would make
  // Projects/Projects instead of meeting the existing folder.
  ASSERT_TRUE(vault_browser_go_back(state_));
  auto again = vault_browser_create_folder(state_, {"Projects"});  // existing folder: entered, no error
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->display_path, "~/Projects");
}

TEST_F(VaultBrowserTest, CreateFolderRefusals) {
  write("taken");
  mkdir("Inside");
  fs::create_directory_symlink(home_ / "Inside", home_ / "LinkIn");
  fs::create_directory_symlink(outside_, home_ / "LinkOut");
  start();
  // Trimming comes before the name rules: three spaces become an empty name and " .config" becomes
  // ".config", both refused as hidden. The name of 300 characters passes those rules but exceeds
  // the usual limit of 255 bytes for a file name, so the failure comes from the file system and
  // gets the general message.
  struct Case {
    std::string name;
    std::string error;
  } cases[] = {
      {"   ", kHiddenName},
      {" .config", kHiddenName},
      {"a/b", kNotDirectChild},
      {"taken", "A file named \"taken\" is already here. Choose another folder name."},
      {"LinkIn", kNotAccessibleFolder},
      {"LinkIn/", kNotAccessibleFolder},
      {"LinkOut", kNotAccessibleFolder},
      {std::string(300, 'n'), "Velkin couldn't create \"" + std::string(300, 'n') + "\". Try another name or location."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vault_browser_create_folder(state_, {c.name}).error(), c.error) << c.name;
  }
  EXPECT_FALSE(fs::exists(outside_ / "a"));
  EXPECT_EQ(vault_browser_refresh(state_)->display_path, "~");
}

TEST_F(VaultBrowserTest, CreateFolderWithoutWritePermission) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  mkdir("locked");
  // Read and execute rights still let the folder be opened and listed. Only creating an entry in
  // it fails, and that gets its own message.
  fs::permissions(home_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  start();
  open("locked");
  EXPECT_EQ(vault_browser_create_folder(state_, {"new"}).error(),
            "Velkin can't create a folder here. Choose a folder you can write to.");
}

TEST_F(VaultBrowserTest, SelectGrantsCurrentFolderAndClosesSession) {
  write("Notes/today.md");
  start();
  open("Notes");
  auto selected = vault_browser_select(state_, grants_);
  ASSERT_TRUE(selected) << selected.error();
  EXPECT_EQ(*selected, (home_ / "Notes").string());
  // The grant is what later operations ask for; the returned path alone would not authorise
  // anything.
  EXPECT_EQ(grants_.require(home_ / "Notes"), home_ / "Notes");
  EXPECT_EQ(vault_browser_refresh(state_).error(), kNotOpen);
}

TEST_F(VaultBrowserTest, RequireEmptyRefusesFolderWithOnlyHiddenEntry) {
  // The hidden file would not show in the listing, yet it makes the folder count as not empty.
  write("Fresh/.DS_Store");
  mkdir("Empty");
  start(true);
  VaultBrowserView fresh = open("Fresh");
  EXPECT_FALSE(fresh.can_select);
  EXPECT_EQ(fresh.select_disabled_reason, kNotEmpty);
  EXPECT_EQ(vault_browser_select(state_, grants_).error(), kNotEmpty);
  // The refusal must come before the grant is recorded, otherwise a rejected folder would still be
  // authorised.
  EXPECT_FALSE(grants_.require(home_ / "Fresh"));
  EXPECT_TRUE(vault_browser_refresh(state_));  // a refused selection keeps the session

  ASSERT_TRUE(vault_browser_go_back(state_));
  EXPECT_EQ(vault_browser_select_child(state_, grants_, {"Fresh"}).error(), kNotEmpty);
  // The child is judged, not the current folder: the session stands in Home, which could not be
  // selected itself, and "Empty" is still granted.
  EXPECT_EQ(vault_browser_select_child(state_, grants_, {"Empty"}), (home_ / "Empty").string());
  EXPECT_TRUE(grants_.require(home_ / "Empty"));
  EXPECT_EQ(vault_browser_refresh(state_).error(), kNotOpen);

  // The requirement belongs to the session, so a new start replaces it.
  start(false);  // without the requirement the same folder may be chosen
  EXPECT_TRUE(open("Fresh").can_select);
}

TEST_F(VaultBrowserTest, HomeAndPrivilegedFoldersAreNotSelectable) {
  mkdir("Library/Keychains");
  mkdir("Apps/com.velkin.app");
  start();
  EXPECT_EQ(vault_browser_select(state_, grants_).error(), kHomeNotSelectable);
  EXPECT_FALSE(grants_.require(home_));

  // A privileged folder can be opened and browsed; only choosing it is refused, and the view gives
  // the same reason as the command.
  VaultBrowserView library = open("Library");
  EXPECT_FALSE(library.can_select);
  EXPECT_EQ(library.select_disabled_reason, vault::kPrivilegedRootRefusal);
  EXPECT_EQ(vault_browser_select(state_, grants_).error(), vault::kPrivilegedRootRefusal);
  // The refusal also covers folders beneath a privileged one, here Library/Keychains.
  EXPECT_EQ(vault_browser_select_child(state_, grants_, {"Keychains"}).error(), vault::kPrivilegedRootRefusal);

  ASSERT_TRUE(vault_browser_go_back(state_));
  // "Apps" is refused because it contains the application's own folder: granting a parent would
  // grant that folder too.
  EXPECT_EQ(vault_browser_select_child(state_, grants_, {"Apps"}).error(), vault::kPrivilegedRootRefusal);
  EXPECT_FALSE(grants_.require(home_ / "Library"));
  EXPECT_FALSE(grants_.require(home_ / "Apps"));
  EXPECT_TRUE(vault_browser_refresh(state_));
}

TEST_F(VaultBrowserTest, SelectChildRefusesLinksAndKeepsCurrentFolder) {
  mkdir("Inside");
  fs::create_directory_symlink(home_ / "Inside", home_ / "LinkIn");
  start();
  // Selecting a child applies the same link and name rules as opening one, so it cannot be used to
  // get round them.
  EXPECT_EQ(vault_browser_select_child(state_, grants_, {"LinkIn"}).error(), kNotAccessibleFolder);
  EXPECT_EQ(vault_browser_select_child(state_, grants_, {".."}).error(), kHiddenName);
  EXPECT_EQ(vault_browser_refresh(state_)->display_path, "~");
}

TEST_F(VaultBrowserTest, CancelClosesSessionAndNeedsNone) {
  // Cancelling with no session open succeeds, so a caller may cancel without knowing whether one
  // exists.
  EXPECT_TRUE(vault_browser_cancel(state_));
  start();
  EXPECT_TRUE(vault_browser_cancel(state_));
  EXPECT_EQ(vault_browser_refresh(state_).error(), kNotOpen);
}

TEST_F(VaultBrowserTest, CommandsWithoutSessionSayBrowserIsNotOpen) {
  mkdir("Docs");
  platform::FakeLauncher launcher;
  EXPECT_EQ(vault_browser_open_child(state_, {"Docs"}).error(), kNotOpen);
  EXPECT_EQ(vault_browser_go_back(state_).error(), kNotOpen);
  EXPECT_EQ(vault_browser_refresh(state_).error(), kNotOpen);
  EXPECT_EQ(vault_browser_create_folder(state_, {"New"}).error(), kNotOpen);
  EXPECT_EQ(vault_browser_select(state_, grants_).error(), kNotOpen);
  EXPECT_EQ(vault_browser_select_child(state_, grants_, {"Docs"}).error(), kNotOpen);
  EXPECT_EQ(vault_browser_reveal(state_, launcher).error(), kNotOpen);
  // A missing session must be noticed before any side effect: no folder is created and the
  // launcher is not called.
  EXPECT_FALSE(fs::exists(home_ / "New"));
  EXPECT_TRUE(launcher.calls().empty());
}

TEST_F(VaultBrowserTest, PoisonedLockAnswersEveryCommand) {
  start();
  try {
    // The guard is destroyed while the exception unwinds, and that is what poisons the lock. The
    // inner scope of the try block matters, because the commands below need the lock released.
    auto guard = state_.lock();
    throw std::runtime_error("failure while holding the browser");
  } catch (const std::runtime_error&) {
  }
  platform::FakeLauncher launcher;
  // Start and cancel work without a session, but they too need the lock and so report the
  // poisoning.
  EXPECT_EQ(vault_browser_start(state_, {false}).error(), kLockPoisoned);
  EXPECT_EQ(vault_browser_refresh(state_).error(), kLockPoisoned);
  EXPECT_EQ(vault_browser_go_back(state_).error(), kLockPoisoned);
  EXPECT_EQ(vault_browser_open_child(state_, {"x"}).error(), kLockPoisoned);
  EXPECT_EQ(vault_browser_create_folder(state_, {"x"}).error(), kLockPoisoned);
  EXPECT_EQ(vault_browser_select(state_, grants_).error(), kLockPoisoned);
  EXPECT_EQ(vault_browser_select_child(state_, grants_, {"x"}).error(), kLockPoisoned);
  EXPECT_EQ(vault_browser_cancel(state_).error(), kLockPoisoned);
  EXPECT_EQ(vault_browser_reveal(state_, launcher).error(), kLockPoisoned);
}

TEST_F(VaultBrowserTest, StartFailuresKeepEarlierSession) {
  mkdir("Docs");
  start();
  open("Docs");
  // Home is looked up again at each start. A failed lookup must not discard the session that is
  // already open in Docs.
  places_.home = tmp_ / "no-such-home";
  EXPECT_EQ(vault_browser_start(state_, {false}).error(),
            fmt::format("Open Home {}: No such file or directory (os error 2)", (tmp_ / "no-such-home").string()));
  // An empty Home differs from a missing folder: there is no path to name in the message.
  places_.home.reset();
  EXPECT_EQ(vault_browser_start(state_, {false}).error(), "unknown path");
  EXPECT_EQ(vault_browser_refresh(state_)->display_path, "~/Docs");
}

TEST_F(VaultBrowserTest, HomeGivenThroughLinkIsCanonical) {
  fs::create_directory_symlink(home_, tmp_ / "home-link");
  places_.home = tmp_ / "home-link";
  mkdir("Docs");
  VaultBrowserView view = start();
  // Home is resolved through the link once at the start. Paths below it are then shortened against
  // the real folder, which is why Docs still displays as "~/Docs".
  EXPECT_EQ(view.home_path, home_.string());
  EXPECT_EQ(open("Docs").display_path, "~/Docs");
}

TEST_F(VaultBrowserTest, RevealOpensCurrentFolderAfterReleasingLock) {
  mkdir("Docs");
  start();
  open("Docs");
  platform::FakeLauncher launcher;
  ASSERT_TRUE(vault_browser_reveal(state_, launcher));
  // The launcher receives the absolute path, not the shortened display form.
  EXPECT_EQ(launcher.calls(), (std::vector<platform::FakeLauncher::Call>{
                                  {platform::FakeLauncher::Kind::open_path, (home_ / "Docs").string()}}));
  // The launcher's own error text is kept and prefixed with the action that failed.
  launcher.fail_with("no opener");
  EXPECT_EQ(vault_browser_reveal(state_, launcher).error(), "Open the file manager: no opener");
  EXPECT_TRUE(vault_browser_refresh(state_));  // reveal leaves the session open
}

TEST(VaultBrowserJson, ViewKeysInOrderWithNullReason) {
  VaultBrowserView view;
  view.absolute_path = "/home/me/Documents/Vault";
  view.display_path = "~/Documents/Vault";
  view.home_path = "/home/me";
  view.directories = {{"a"}, {"B"}};
  view.can_go_back = true;
  view.can_select = true;
  // The whole text is compared, so key order counts. An absent reason is written as null and its
  // key is not dropped.
  EXPECT_EQ(to_json(view).dump(),
            R"({"absolutePath":"/home/me/Documents/Vault","displayPath":"~/Documents/Vault","homePath":"/home/me",)"
            R"("directories":[{"name":"a"},{"name":"B"}],"canGoBack":true,"canSelect":true,)"
            R"("selectDisabledReason":null})");

  // The fields are filled by position, so reordering the members of the view would silently swap
  // the three paths or the two flags.
  VaultBrowserView home{"/home/me", "~", "/home/me", {}, false, false, kHomeNotSelectable};
  EXPECT_EQ(to_json(home).dump(),
            R"({"absolutePath":"/home/me","displayPath":"~","homePath":"/home/me","directories":[],)"
            R"("canGoBack":false,"canSelect":false,"selectDisabledReason":"Choose or create a folder inside Home. )"
            R"(Home itself includes private app and credential data."})");
}

}  // namespace
