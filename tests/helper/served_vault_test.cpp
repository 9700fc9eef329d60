// vault.json, the choice of the served vault, its information and the
// folder picker's answers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "helper/folder_picker.h"
#include "base/json.h"
#include "base/sys_error.h"
#include "platform/child_process_fake.h"
#include "helper/served_vault.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// A temporary folder in the role of the user's home. vault_json() just names the path, so unless a
// test creates the parent folder, choose_vault has to.
struct Home {
  TempDir dir;
  fs::path vault_json() const { return dir / ".velkin-helper/vault.json"; }
  fs::path folder(const std::string& name) const {
    fs::create_directories(dir / name);
    // Resolved because the temporary folder may itself be reached through a symbolic link, and the
    // root that choose_vault returns is compared with this path.
    return fs::canonical(dir / name);
  }
};

void touch_later(const fs::path& path) {
  // Coarse file-system clocks could give a rewrite the same time stamp.
  static int step = 0;
  // The step grows with each call, so two calls in a row give different stamps even if the clock
  // hasn't moved between them.
  fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::seconds(++step));
}

// An id belongs to one unbroken period of serving a root: choosing the root that is already served
// keeps it, and choosing a different one mints a new id.
TEST(ChooseVault, WritesVaultJsonAndKeepsTheIdForTheSameRoot) {
  Home home;
  fs::path notes = home.folder("notes");
  // The dot and the trailing slash must be gone from the stored root, or the same folder spelled
  // differently would count as a new vault.
  auto first = helper::choose_vault(home.vault_json(), (home.dir / "notes/./").string());
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->root, notes);
  // 3 characters of prefix and 32 more.
  ASSERT_EQ(first->id.size(), 35u);
  EXPECT_TRUE(first->id.starts_with("hv_"));
  // Pins the exact bytes: two-space indentation, id before root, and a line break at the end.
  EXPECT_EQ(testing_support::read_file(home.vault_json()),
            "{\n  \"id\": \"" + first->id + "\",\n  \"root\": \"" + notes.string() + "\"\n}\n");
  struct stat st {};
  ASSERT_EQ(::stat(home.vault_json().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_EQ(helper::choose_vault(home.vault_json(), notes.string())->id, first->id);
  auto other = helper::choose_vault(home.vault_json(), home.folder("other").string());
  ASSERT_TRUE(other);
  EXPECT_NE(other->id, first->id);
  // Going back to notes gives a third id, because vault.json holds just the current vault. A page
  // left over from the first time therefore stays refused.
  auto again = helper::choose_vault(home.vault_json(), notes.string());
  EXPECT_NE(again->id, first->id);
  EXPECT_NE(again->id, other->id);
}

TEST(ChooseVault, Refusals) {
  Home home;
  home.dir.write("file.md", "x");
  // The refusals quote the resolved path, so the expected sentences are built from it.
  fs::path file = fs::canonical(home.dir / "file.md");
  fs::path home_root = fs::canonical(home.dir.path());
  struct Case {
    std::string folder;
    std::string sentence;
  };
  std::vector<Case> cases = {
      {file.string(), file.string() + " is not a folder"},
      {"/", "a whole drive can't be a vault — choose a folder"},
      {home_root.string(), home_root.string() +
                               " holds Velkin Helper's own settings — choose the folder your notes are in, "
                               "not one above it"},
  };
  for (const Case& c : cases) {
    auto chosen = helper::choose_vault(home.vault_json(), c.folder);
    ASSERT_FALSE(chosen) << c.folder;
    EXPECT_EQ(chosen.error(), c.sentence);
  }
  auto missing = helper::choose_vault(home.vault_json(), (home.dir / "gone").string());
  ASSERT_FALSE(missing);
  // A folder that doesn't exist can't be resolved, so the path is quoted as given. The system's
  // reason follows the colon and is left open here.
  EXPECT_TRUE(missing.error().starts_with("couldn't open " + (home.dir / "gone").string() + ": "));
  // None of the four refusals may leave a vault.json behind.
  EXPECT_FALSE(fs::exists(home.vault_json()));
}

TEST(CheckVaultRoot, OnlyAQualifyingRootIsServed) {
  Home home;
  fs::path notes = home.folder("notes");
  fs::create_directories(home.vault_json().parent_path());
  auto with = [&](const std::string& text) {
    testing_support::write_file(home.vault_json(), text);
    return helper::check_vault_root(home.vault_json());
  };
  // The unknown key is ignored, and a short id written by hand is accepted as it is.
  auto good = with(R"({"root":")" + notes.string() + R"(","id":"hv_1","extra":[1]})");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->id, "hv_1");
  // Not an object, not JSON, then an id that is missing, empty or a number, a folder that is gone,
  // a root that holds the settings folder, and a repeated key. The root is judged again on
  // reading, since the file or the folder may have changed after the choice.
  for (std::string text : std::vector<std::string>{"[]", "{", R"({"root":")" + notes.string() + R"("})",
                           R"({"root":")" + notes.string() + R"(","id":""})",
                           R"({"root":")" + notes.string() + R"(","id":7})",
                           R"({"root":")" + (home.dir / "gone").string() + R"(","id":"hv_1"})",
                           R"({"root":")" + home.dir.path().string() + R"(","id":"hv_1"})",
                           R"({"root":"a","root":"b","id":"hv_1"})"}) {
    EXPECT_FALSE(with(text)) << text;
  }
}

TEST(ServedVaultHolder, FollowsVaultJsonAndOpensEachNewVaultOnce) {
  Home home;
  std::vector<fs::path> opened;
  // The picker can be null because choose() isn't called here.
  helper::ServedVault holder(home.vault_json(), nullptr, [&](const fs::path& root) { opened.push_back(root); });
  EXPECT_FALSE(holder.current());

  auto notes = helper::choose_vault(home.vault_json(), home.folder("notes").string());
  EXPECT_EQ(holder.current()->id, notes->id);
  // The second call finds the same vault, so the callback doesn't run again.
  EXPECT_EQ(holder.current()->id, notes->id);
  EXPECT_EQ(opened.size(), 1u);

  // Another process changes the id by hand: it takes effect at once.
  testing_support::write_file(home.vault_json(),
                              R"({"id":"hv_hand","root":")" + notes->root.string() + R"("})");
  touch_later(home.vault_json());
  EXPECT_EQ(holder.current()->id, "hv_hand");
  // The root is the same as before, but a new id alone makes it a new vault, which is opened
  // again.
  EXPECT_EQ(opened.size(), 2u);

  // The folder goes away: nothing is served any more.
  fs::remove_all(notes->root);
  // Removing the folder doesn't alter vault.json, so its stamp is moved on to have the holder look
  // at it again.
  touch_later(home.vault_json());
  EXPECT_FALSE(holder.current());

  // vault.json disappears: nothing is served, even after the folder returns.
  home.folder("notes");
  // The folder is put back first, so the missing file is the one reason left for serving nothing.
  fs::remove(home.vault_json());
  EXPECT_FALSE(holder.current());
}

TEST(ServedVaultHolder, CancelLeavesTheServedVaultAsItWas) {
  Home home;
  std::optional<std::string> answer;
  // The lambda reads answer at the time of the call, so the test decides before each choose() what
  // the user picks. A vault is served below although the open callback is null.
  helper::ServedVault holder(home.vault_json(),
                             [&] { return base::Result<std::optional<std::string>>(answer); }, nullptr);
  answer = home.folder("notes").string();
  auto chosen = holder.choose();
  ASSERT_TRUE(chosen);
  EXPECT_EQ((*chosen)["name"], "notes");
  EXPECT_EQ((*chosen)["empty"], true);
  answer.reset();
  // Cancelling is a success that holds null, so the caller can tell it from a picker that failed.
  EXPECT_EQ(*holder.choose(), base::Json(nullptr));
  EXPECT_EQ(holder.current()->root.filename(), "notes");
}

TEST(VaultInfo, EmptyIgnoresOnlyOurFolderAndFinderDroppings) {
  Home home;
  fs::path root = home.folder("vault");
  fs::create_directories(root / ".velkin");
  testing_support::write_file(root / ".DS_Store", "x");
  helper::VaultConfig vault{root, "hv_x"};
  EXPECT_EQ(helper::vault_info(vault), (base::Json{{"empty", true}, {"id", "hv_x"}, {"name", "vault"}}));
  // The name starts with .velkin but isn't equal to it, so it counts as content. Ignoring by
  // prefix would report this folder as empty.
  testing_support::write_file(root / ".velkin-write-x", "");
  EXPECT_EQ(helper::vault_info(vault)["empty"], false);
  // A folder that can't be listed is reported as not empty, so nobody is told that it holds
  // nothing.
  EXPECT_EQ(helper::vault_info(helper::VaultConfig{home.dir / "gone", "hv_x"})["empty"], false);
}

TEST(FolderPicker, AnswersOfThePickerProgram) {
  TempDir dir;
  // Puts the body into a shell script and runs that as the picker, so output and exit status are
  // under the test's control. The script ignores its arguments.
  auto script = [&](const std::string& body) {
    fs::path path = dir.write("picker.sh", "#!/bin/sh\n" + body + "\n");
    fs::permissions(path, fs::perms::owner_all);
    return helper::run_folder_picker(path, {"--file-selection", "--directory"});
  };
  // The surrounding white space and the trailing slashes are removed.
  EXPECT_EQ(*script("printf '  /home/me/Notes//\\n'"), std::optional<std::string>("/home/me/Notes"));
  // Nothing is left once the slashes are stripped, which counts as no choice and not as the root
  // of the drive.
  EXPECT_EQ(*script("echo '///'"), std::nullopt);
  // Exit status 1 means cancelled, whatever was printed to stderr.
  EXPECT_EQ(*script("echo 'Gtk-WARNING: noise' >&2; exit 1"), std::nullopt);  // cancelled
  // Another non-zero status is a failure, and the trimmed stderr text becomes the reason in the
  // message.
  auto failed = script("echo ' it broke ' >&2; exit 5");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "the folder picker failed: it broke");
  auto missing = helper::run_folder_picker(dir / "no-such-program", {});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("couldn't open the folder picker: "));
}

TEST(FolderPicker, StartsThroughTheChildProcessSeam) {
  platform::FakeChildProcesses processes;
  // Makes the next start fail with a chosen error, so the message can be compared in full without
  // depending on the programs installed.
  processes.fail_next_start(ENOENT);
  // The calls in the test above leave out the third argument and run real programs.
  auto refused = helper::run_folder_picker("/usr/bin/zenity", {"--file-selection"}, processes);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "couldn't open the folder picker: " + base::system_error_text(ENOENT));
  const std::vector<platform::ChildSpec> starts = processes.starts();
  // The fake records the start even though it was made to fail, which is what lets the spec be
  // examined.
  ASSERT_EQ(starts.size(), 1u);
  const platform::ChildSpec& spec = starts[0];
  EXPECT_EQ(spec.program, "/usr/bin/zenity");
  EXPECT_EQ(spec.args, std::vector<std::string>{"--file-selection"});
  // The picker gets no input. Both outputs are piped because stdout carries the chosen path and
  // stderr the reason for a failure.
  EXPECT_EQ(spec.stdin_mode, platform::ChildStream::null);
  EXPECT_EQ(spec.stdout_mode, platform::ChildStream::pipe);
  EXPECT_EQ(spec.stderr_mode, platform::ChildStream::pipe);
}

}  // namespace
