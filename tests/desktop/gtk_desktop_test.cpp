// The GTK desktop in this process, on an X display of the test's own: the
// folder picker driven with the keyboard the way a person uses it (with the
// velkin:// scheme registered as the application registers it), and close
// requests sent the way a window manager sends them.
#include "desktop/gtk_desktop.h"

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "commands/host.h"
#include "desktop/bridge_trace.h"
#include "desktop/link_scheme.h"
#include "support/temp_dir.h"
#include "x_drag.h"
#include "x_window_manager.h"

// Named, so the unity build never mixes these helpers with another file's.
namespace gtk_desktop_test {

using namespace std::chrono_literals;
using desktop_test::pump_until;

class GtkDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = desktop_test::private_display();
    if (display_.empty()) GTEST_SKIP() << "Xvfb or xdotool missing";
    // This thread is the desktop's main thread, as in the application.
    g_main_context_acquire(g_main_context_default());
    desktop_ = std::make_unique<desktop::GtkDesktop>(nullptr, std::make_shared<shell::AssetScope>(), trace_);
  }
  void TearDown() override {
    desktop_.reset();
    for (GtkWidget* window : windows_) gtk_widget_destroy(window);
  }

  GtkWindow* add_window(const std::string& label) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), ("velkin " + label).c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), 300, 200);
    windows_.push_back(window);
    desktop_->add_window(label, GTK_WINDOW(window), nullptr);
    return GTK_WINDOW(window);
  }

  // xdotool commands on the test's display, on a thread of its own while
  // this one runs the main loop (or a dialog's).
  std::thread drive(std::vector<std::string> commands) {
    std::string script = "export DISPLAY=" + display_ + ";";
    for (const std::string& command : commands) script += " xdotool " + command + " >/dev/null 2>&1;";
    return std::thread([script] { (void)std::system(script.c_str()); });
  }

  // A file chooser still open long after is cancelled from the main loop
  // itself, not by keys, which a dialog that stopped answering them would
  // never see: the test then fails instead of hanging.
  static std::thread cancel_dialogs_unless(const std::atomic<bool>& answered) {
    return std::thread([&answered] {
      for (int i = 0; i < 900 && !answered; ++i) std::this_thread::sleep_for(100ms);
      if (answered) return;
      g_idle_add(
          [](gpointer) -> gboolean {
            GList* windows = gtk_window_list_toplevels();
            for (GList* at = windows; at != nullptr; at = at->next) {
              if (GTK_IS_DIALOG(at->data)) gtk_dialog_response(GTK_DIALOG(at->data), GTK_RESPONSE_CANCEL);
            }
            g_list_free(windows);
            return G_SOURCE_REMOVE;
          },
          nullptr);
    });
  }

  std::string display_;
  desktop::BridgeTrace trace_;
  std::unique_ptr<desktop::GtkDesktop> desktop_;
  std::vector<GtkWidget*> windows_;
};

// A window manager's close button sends WM_DELETE_WINDOW: every window,
// the chat window too, is hidden and stays alive to be shown again.
TEST_F(GtkDesktopTest, TheWindowManagersCloseHidesEachWindow) {
  for (const std::string label : {"main", "capture", "quick", "chat"}) {
    SCOPED_TRACE(label);
    GtkWindow* window = add_window(label);
    desktop_->show(label);
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)) != 0; }, 10s));

    ASSERT_TRUE(desktop_test::ask_to_close(display_, desktop_test::x_window_of(window)));

    EXPECT_TRUE(pump_until([&] { return !desktop_->is_visible(label).value_or(true); }, 10s));
    EXPECT_TRUE(desktop_->window_exists(label));
    desktop_->show(label);
    EXPECT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)) != 0; }, 10s));
  }
}

// With the velkin:// scheme registered, a path typed into the folder
// picker's location entry (Ctrl+L) is completed and chosen; velkin://
// links still become files that keep the link's text.
TEST_F(GtkDesktopTest, APathTypedInTheFolderPickerIsChosen) {
  // The picker keeps its settings in memory, not in the session's dconf,
  // whose worker ends the process when the bus goes away at its exit.
  g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
  desktop::register_link_scheme();
  const std::string link = "velkin://open?id=Inbox%2Fa%20b.md&kind=note";
  for (GFile* file : {g_file_new_for_uri(link.c_str()), g_file_parse_name(link.c_str())}) {
    char* uri = g_file_get_uri(file);
    EXPECT_STREQ(uri, link.c_str());
    g_free(uri);
    g_object_unref(file);
  }

  testing_support::TempDir home;
  std::filesystem::path start = home.write("Start/readme.md", "start").parent_path();
  std::filesystem::path chosen = home.write("Vaults/Chosen vault/note.md", "# A note\n").parent_path();
  add_window("main");

  // Types the path a little at a time, so the entry's completion runs
  // between the keys.
  const std::string title = "Choose a vault folder";
  std::thread driver = drive({"search --sync --onlyvisible --name '^" + title + "$' windowfocus --sync sleep 0.5 key ctrl+l sleep 0.3",
                              "type --delay 40 '" + chosen.string() + "'", "sleep 2 key Return"});
  std::atomic<bool> answered{false};
  std::thread watchdog = cancel_dialogs_unless(answered);
  std::optional<std::filesystem::path> answer = desktop_->choose_folder(title, start);
  answered = true;
  driver.join();
  watchdog.join();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(std::filesystem::canonical(*answer), std::filesystem::canonical(chosen));
}

// The save dialog proposes the name it was given; a place typed over it is
// the answer, a file that exists is replaced only once the dialog's
// question is answered, and Escape answers nothing.
TEST_F(GtkDesktopTest, TheSaveDialogAnswersTheTypedPlace) {
  g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
  testing_support::TempDir home;
  const std::filesystem::path folder = home.write("Exports/old.pdf", "%PDF-old").parent_path();
  add_window("main");
  commands::FileSaving saving{"Export as PDF", "Groceries.pdf", {{"PDF documents", {"pdf"}}}, "main"};
  const std::string find = "search --sync --onlyvisible --name '^Export as PDF$' windowfocus --sync sleep 0.5";

  struct Case {
    std::string name;
    std::vector<std::string> keys;  // after the dialog has the focus
    std::optional<std::filesystem::path> answer;
    // The dialog asks before replacing a file; the test answers "Replace"
    // from the main loop (without a window manager the question need not
    // get the keyboard's focus, so keys could miss it).
    bool asks = false;
  };
  const std::vector<Case> cases = {
      {"a new file", {"key ctrl+a", "type --delay 40 '" + (folder / "new.pdf").string() + "'", "sleep 1 key Return"},
       folder / "new.pdf"},
      {"an existing file, replaced",
       {"key ctrl+a", "type --delay 40 '" + (folder / "old.pdf").string() + "'", "sleep 1 key Return"},
       folder / "old.pdf", true},
      {"cancelled", {"key Escape"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> commands = {find};
    commands.insert(commands.end(), c.keys.begin(), c.keys.end());
    std::thread driver = drive(commands);
    std::atomic<bool> answered{false};
    std::thread watchdog = cancel_dialogs_unless(answered);
    std::atomic<bool> asked{false};
    std::thread replier;
    if (c.asks) {
      replier = std::thread([&] {
        for (int i = 0; i < 600 && !answered; ++i) {
          std::this_thread::sleep_for(100ms);
          g_idle_add(
              [](gpointer data) -> gboolean {
                GList* windows = gtk_window_list_toplevels();
                for (GList* at = windows; at != nullptr; at = at->next) {
                  if (GTK_IS_MESSAGE_DIALOG(at->data) && gtk_widget_get_visible(GTK_WIDGET(at->data))) {
                    static_cast<std::atomic<bool>*>(data)->store(true);
                    gtk_dialog_response(GTK_DIALOG(at->data), GTK_RESPONSE_ACCEPT);
                  }
                }
                g_list_free(windows);
                return G_SOURCE_REMOVE;
              },
              &asked);
        }
      });
    }
    auto answer = desktop_->choose_save_path(saving);
    answered = true;
    driver.join();
    watchdog.join();
    if (replier.joinable()) replier.join();
    // Idle answers still queued run before `asked` goes out of scope.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, c.answer);
    EXPECT_EQ(asked.load(), c.asks) << "the dialog asks before replacing a file, and only then";
  }
}

}  // namespace gtk_desktop_test
