// Private browser tabs as real WebKitGTK views over a window's overlay, on
// the test's own X display, loading pages from a loopback server: where a
// page may navigate, what its links to new windows become, the state events
// and the tab's place on the window.
#include "desktop/private_browser_views.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "base/json.h"
#include "support/loopback_http_server.h"
#include "x_drag.h"

namespace private_browser_views_test {

namespace pb = shell::private_browser;
using namespace std::chrono_literals;
using desktop_test::pump_for;
using desktop_test::pump_until;
using testing_support::LoopbackHttpServer;

struct Event {
  std::string name;
  base::OrderedJson payload;
};

class PrivateTabs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (desktop_test::private_display().empty()) GTEST_SKIP() << "Xvfb or xdotool missing";
    // This thread is the main thread, as in the application.
    g_main_context_acquire(g_main_context_default());
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 640, 480);
    overlay_ = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay_), gtk_label_new("the front end's page"));
    gtk_container_add(GTK_CONTAINER(window_), overlay_);
    gtk_widget_show_all(window_);
    views_ = std::make_unique<desktop::GtkPrivateBrowserViews>(
        [this] { return GTK_OVERLAY(overlay_); },
        [this](std::string_view event, const base::OrderedJson& payload) {
          events_.push_back({std::string(event), payload});
        });
    const std::string links =
        "<a id=mail href='mailto:someone@example.com'>m</a>"
        "<a id=file href='file:///etc/hostname'>f</a>"
        "<a id=data href='data:text/html,hi'>d</a>"
        "<a id=blank href='about:blank'>b</a>"
        "<a id=pop target=_blank href='/popup'>p</a>"
        "<a id=popmail target=_blank href='mailto:x@example.com'>pm</a>"
        "<a id=next href='/next'>n</a>";
    server_.serve("/start", page("Start", links));
    server_.serve("/next", page("Next", ""));
    server_.serve("/popup", page("Popup", ""));
  }

  void TearDown() override {
    views_.reset();
    if (window_ != nullptr) gtk_widget_destroy(window_);
  }

  static LoopbackHttpServer::Response page(const std::string& title, const std::string& body) {
    return {200,
            {{"Content-Type", "text/html; charset=utf-8"}},
            "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>"};
  }

  bool saw(const base::OrderedJson& payload) const {
    for (const auto& e : events_) {
      if (e.payload == payload) return true;
    }
    return false;
  }
  std::string url() { return views_->current_url(kLabel).value_or(""); }
  void click(const char* id) {
    ASSERT_TRUE(views_->evaluate(kLabel, std::string("document.getElementById('") + id + "').click()"));
  }
  void open_start() {
    ASSERT_TRUE(views_->create(kLabel, "t1", server_.url("/start"), pb::Bounds{10, 20, 300, 200}));
    ASSERT_TRUE(pump_until([&] { return saw(pb::load_state("t1", server_.url("/start"), false)); }, 20s));
  }

  static constexpr std::string_view kLabel = "private-browser-t1";
  LoopbackHttpServer server_;
  GtkWidget* window_ = nullptr;
  GtkWidget* overlay_ = nullptr;
  std::unique_ptr<desktop::GtkPrivateBrowserViews> views_;
  std::vector<Event> events_;
};

TEST_F(PrivateTabs, PagesStayOnTheWebAndNewWindowsBecomeRequests) {
  open_start();
  // A load reports its start and its end, neither with a title; the title
  // comes on its own.
  ASSERT_GE(events_.size(), 2u);
  EXPECT_EQ(events_.front().name, pb::kStateEvent);
  EXPECT_EQ(events_.front().payload, pb::load_state("t1", server_.url("/start"), true));
  EXPECT_TRUE(pump_until([&] { return saw(pb::title_state("t1", server_.url("/start"), "Start")); }));

  // Mail, file and data links go nowhere and say nothing.
  events_.clear();
  for (const char* id : {"mail", "file", "data", "popmail"}) click(id);
  pump_for(1500ms);
  EXPECT_EQ(url(), server_.url("/start"));
  for (const auto& e : events_) ADD_FAILURE() << e.name << " " << e.payload.dump();

  // A link to a new window opens none: the front end is asked instead.
  click("pop");
  ASSERT_TRUE(pump_until([&] { return saw(pb::new_window_request("t1", server_.url("/popup"))); }));
  EXPECT_EQ(url(), server_.url("/start"));
  pump_for(300ms);
  for (const auto& path : server_.requested()) EXPECT_NE(path, "/popup");

  // An ordinary link is followed, and the page may leave for about:blank.
  click("next");
  ASSERT_TRUE(pump_until([&] { return saw(pb::load_state("t1", server_.url("/next"), false)); }));
  EXPECT_TRUE(pump_until([&] { return saw(pb::title_state("t1", server_.url("/next"), "Next")); }));
  ASSERT_TRUE(views_->load(kLabel, server_.url("/start")));
  ASSERT_TRUE(
      pump_until([&] { return url() == server_.url("/start") && !webkit_web_view_is_loading(views_->view(kLabel)); }));
  click("blank");
  EXPECT_TRUE(pump_until([&] { return url() == "about:blank"; }));
}

// The commands run on the command thread: a tab asked for there is made,
// and closed, on the main thread while the caller waits.
TEST_F(PrivateTabs, TabsAskedForFromAnotherThreadAreMadeOnTheMainThread) {
  auto from_another_thread = [&](const std::function<base::Status()>& call) {
    base::Status answer;
    std::atomic<bool> done{false};
    std::thread caller([&] {
      answer = call();
      done = true;
    });
    const bool answered = pump_until([&] { return done.load(); }, 20s);
    caller.join();
    EXPECT_TRUE(answered);
    return answer;
  };
  EXPECT_TRUE(from_another_thread([&] { return views_->create(kLabel, "t1", server_.url("/start"), pb::Bounds{10, 20, 300, 200}); }));
  EXPECT_TRUE(pump_until([&] { return saw(pb::load_state("t1", server_.url("/start"), false)); }, 20s));
  EXPECT_TRUE(from_another_thread([&] { return views_->reload(kLabel); }));
  EXPECT_TRUE(from_another_thread([&] { return views_->close(kLabel); }));
  EXPECT_EQ(views_->view(kLabel), nullptr);
}

TEST_F(PrivateTabs, PlacedAtItsBoundsShownHiddenAndClosed) {
  open_start();
  WebKitWebView* view = views_->view(kLabel);
  ASSERT_NE(view, nullptr);
  auto placed = [&](int x, int y, int w, int h) {
    return pump_until(
        [&] {
          // The overlay gives each tab a window of its own: the place is found
          // relative to the overlay.
          GtkAllocation a;
          gtk_widget_get_allocation(GTK_WIDGET(view), &a);
          int at_x = -1;
          int at_y = -1;
          gtk_widget_translate_coordinates(GTK_WIDGET(view), overlay_, 0, 0, &at_x, &at_y);
          return at_x == x && at_y == y && a.width == w && a.height == h;
        },
        5s);
  };
  EXPECT_TRUE(placed(10, 20, 300, 200));
  ASSERT_TRUE(views_->set_bounds(kLabel, pb::Bounds{50, 60, 120.4, 80.6}));
  EXPECT_TRUE(placed(50, 60, 120, 81));
  ASSERT_TRUE(views_->set_visible(kLabel, false));
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(view)));
  ASSERT_TRUE(views_->set_visible(kLabel, true));
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(view)));
  // Its website data is its own and lives in memory only.
  EXPECT_TRUE(webkit_web_view_is_ephemeral(view));

  ASSERT_TRUE(views_->close(kLabel));
  EXPECT_FALSE(views_->exists(kLabel));
  EXPECT_EQ(views_->current_url(kLabel), std::nullopt);
  EXPECT_TRUE(views_->close(kLabel));
  EXPECT_EQ(views_->set_visible(kLabel, true), base::Status(base::fail(std::string(pb::kUnavailable))));
}

TEST_F(PrivateTabs, DownloadsAreCancelledAsTheyStart) {
  server_.serve("/file.bin", {200, {{"Content-Type", "application/octet-stream"}}, std::string(4096, 'x')});
  open_start();
  struct Outcome {
    bool failed = false;
    bool finished = false;
    int code = 0;
  } outcome;
  WebKitDownload* download = webkit_web_view_download_uri(views_->view(kLabel), server_.url("/file.bin").c_str());
  g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload*, GError* error, gpointer data) {
                     auto* o = static_cast<Outcome*>(data);
                     o->failed = true;
                     o->code = error->code;
                   }),
                   &outcome);
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload*, gpointer data) {
                     static_cast<Outcome*>(data)->finished = true;
                   }),
                   &outcome);
  ASSERT_TRUE(pump_until([&] { return outcome.finished; }));
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.code, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
  g_object_unref(download);
}

TEST_F(PrivateTabs, PlaybackStateOfAPageWithoutMediaIsNone) {
  open_start();
  std::optional<int> state;
  views_->request_playback_state(kLabel, [&](int s) { state = s; });
  ASSERT_TRUE(pump_until([&] { return state.has_value(); }));
  EXPECT_EQ(*state, 0);
}

}  // namespace private_browser_views_test
