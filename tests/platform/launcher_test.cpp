/*
 * Checks how paths and links are handed to the desktop without needing a desktop. The link rule
 * and the recording fake are tested on their own. The real launcher then runs with a small shell
 * script as its opener, which appends its arguments to a log, and the tests compare that log with
 * the exact arguments expected. The opener runs detached, so a test has to wait for a line to
 * appear before reading it. The last test looks up an installed application in data folders of its
 * own.
 */
#include "platform/launcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/launcher_fake.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::FakeLauncher;

TEST(LauncherUrl, OnlyAbsoluteLinksWithSchemeAreLaunchable) {
  struct Case {
    std::string url;
    bool launchable;
  } cases[] = {
      {"https://example.com/a?b=c", true},
      {"mailto:someone@example.com", true},
      {"velkin://open?kind=note", true},
      {"file:///home/me/Notes", true},
      {"", false},
      {"example.com", false},
      {"-rf", false},
      {"--help=https://x", false},
      {":nothing", false},
      {"https:", false},
      {"1http://x", false},
      {"https://a b", false},
      {"https://a\nb", false},
      {std::string("https://a\0b", 11), false},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::is_launchable_url(c.url), c.launchable) << c.url;
}

TEST(FakeLauncher, RecordsRequestsInOrderAndFailsOnDemand) {
  FakeLauncher launcher;
  ASSERT_TRUE(launcher.open_path("/home/me/Notes"));
  ASSERT_TRUE(launcher.open_url("https://example.com"));
  ASSERT_TRUE(launcher.reveal("/home/me/Notes/a.md"));
  EXPECT_FALSE(launcher.open_url("not a link"));  // refused like the real one, not recorded
  launcher.fail_with("no file manager");
  // A failure on demand still records the request, so "/x" is in the list below, while the refused
  // link is not.
  EXPECT_EQ(launcher.open_path("/x").error(), "no file manager");
  launcher.fail_with(std::nullopt);
  EXPECT_EQ(launcher.calls(), (std::vector<FakeLauncher::Call>{
                                  {FakeLauncher::Kind::open_path, "/home/me/Notes"},
                                  {FakeLauncher::Kind::open_url, "https://example.com"},
                                  {FakeLauncher::Kind::reveal, "/home/me/Notes/a.md"},
                                  {FakeLauncher::Kind::open_path, "/x"},
                              }));
}

TEST(GioLauncher, ConstructsWithDesktopDefaults) {
  platform::GioLauncher launcher;
  EXPECT_EQ(launcher.options().open_program, "gio");
  EXPECT_TRUE(launcher.options().session_bus_address.empty());
  EXPECT_EQ(launcher.options().file_manager_timeout, std::chrono::milliseconds(3000));
  // Both calls give the same object, so the launcher is shared by its callers.
  EXPECT_EQ(&platform::system_launcher(), &platform::system_launcher());
}

// The real launcher with a recording stand-in for `gio` and a session bus
// address where nothing listens, so no desktop is needed.
class GioLauncherSpawnTest : public ::testing::Test {
 protected:
  GioLauncherSpawnTest() {
    // Each argument is written with a "|" after it and each run ends with a newline: "open" and "x
    // y" give "open|x y|". An argument split at its space would show as one more "|".
    fs::path script = tmp_.write("opener", "#!/bin/sh\nprintf '%s|' \"$@\" >> '" + log_.string() + "'\necho >> '" +
                                               log_.string() + "'\n");
    // The launcher starts the script as a program, so it needs the execute permission.
    fs::permissions(script, fs::perms::owner_all);
    options_.open_program = script.string();
    options_.session_bus_address = "unix:path=" + (tmp_ / "no-bus").string();
  }

  // The opener runs detached: wait (briefly) for its line.
  std::string wait_for_lines(std::size_t count) {
    // At most 500 tries with 10 ms between them, about five seconds.
    for (int i = 0; i < 500; ++i) {
      std::error_code ec;
      if (fs::exists(log_, ec)) {
        std::string text = testing_support::read_file(log_);
        // The newline is the last thing a run writes, so counting newlines leaves out a line that
        // is still being written.
        if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= count) return text;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Matches none of the expected logs, so the comparison in the test fails and shows this text.
    return "timed out";
  }

  testing_support::TempDir tmp_;
  // Built from tmp_, so it must be declared after it; the constructor then writes its path into
  // the script.
  fs::path log_ = tmp_ / "log";
  platform::GioLauncher::Options options_;
};

TEST_F(GioLauncherSpawnTest, OpensPathsAndLinksAsOneUriArgument) {
  platform::GioLauncher launcher(options_);
  fs::create_directories(tmp_ / "My Notes");
  ASSERT_TRUE(launcher.open_path(tmp_ / "My Notes"));
  // The path becomes a file URI with the space as %20, and the single "|" after it shows that it
  // arrived as one argument.
  EXPECT_EQ(wait_for_lines(1), "open|file://" + (tmp_ / "My%20Notes").string() + "|\n");
  ASSERT_TRUE(launcher.open_url("https://example.com/?q=a;b"));
  std::string both = wait_for_lines(2);
  // The log also keeps the first run, so the check starts after its newline. The semicolon arrives
  // as it was, with no shell to end the command there.
  EXPECT_EQ(both.substr(both.find('\n') + 1), "open|https://example.com/?q=a;b|\n");
}

TEST_F(GioLauncherSpawnTest, RefusesWithoutStartingAnything) {
  platform::GioLauncher launcher(options_);
  EXPECT_EQ(launcher.open_url("--help").error(), "not an absolute link with a scheme");
  // The length 8 keeps the NUL inside the path. A program argument ends at its first NUL, so the
  // opener would have been given "/tmp/a" instead.
  EXPECT_FALSE(launcher.open_path(fs::path(std::string("/tmp/a\0b", 8))));
  options_.open_program = (tmp_ / "missing-opener").string();
  // A program that cannot be started is reported by the call itself, although the opener otherwise
  // runs detached.
  EXPECT_FALSE(platform::GioLauncher(options_).open_path(tmp_.path()));
  EXPECT_FALSE(fs::exists(log_));
}

TEST_F(GioLauncherSpawnTest, RevealWithoutFileManagerOpensTheFolder) {
  platform::GioLauncher launcher(options_);
  fs::path file = tmp_.write("Docs/a.md", "x");
  ASSERT_TRUE(launcher.reveal(file));
  // With no bus to ask a file manager on, the containing folder is opened; the file's own name is
  // not passed on.
  EXPECT_EQ(wait_for_lines(1), "open|file://" + (tmp_ / "Docs").string() + "|\n");
}

TEST_F(GioLauncherSpawnTest, OpensWithAnApplicationByItsDesktopFile) {
  platform::GioLauncher launcher(options_);
  fs::path file = tmp_.write("Docs/a b.docx", "x");
  ASSERT_TRUE(launcher.open_with("/usr/share/applications/writer.desktop", file));
  // Here the file goes as a plain path rather than a URI, so its space stays a space.
  EXPECT_EQ(wait_for_lines(1), "launch|/usr/share/applications/writer.desktop|" + file.string() + "|\n");
  // Relative paths could pass for options: refused, nothing started.
  EXPECT_FALSE(launcher.open_with("-v", file));
  EXPECT_FALSE(launcher.open_with("/usr/share/applications/writer.desktop", "--help"));
  // The whole log is returned, so a line from a refused call would make it longer than this one.
  EXPECT_EQ(wait_for_lines(1), "launch|/usr/share/applications/writer.desktop|" + file.string() + "|\n");
}

// GLib reads the data folders once per process: like every test here, this
// one runs in a process of its own under ctest.
TEST(GioLauncherApplications, AreTheInstalledDesktopFilesByExactName) {
  testing_support::TempDir tmp;
  fs::path desktop = tmp.write("data/applications/velkin-test-editor.desktop",
                               "[Desktop Entry]\nType=Application\nName=Velkin Test Editor\nExec=true %f\n");
  testing_support::ScopedEnv env;
  env.set("XDG_DATA_HOME", (tmp / "data").string());
  // Points at a folder that does not exist, which keeps the machine's own applications out of the
  // answers. Both variables have to be set before GLib first reads the data folders.
  env.set("XDG_DATA_DIRS", (tmp / "none").string());
  platform::GioLauncher launcher;
  EXPECT_EQ(launcher.find_application("Velkin Test Editor"), desktop);
  // The same name in lower case finds nothing, so case counts.
  EXPECT_EQ(launcher.find_application("velkin test editor"), std::nullopt);
  EXPECT_EQ(launcher.find_application("TextEdit"), std::nullopt);
}

}  // namespace
