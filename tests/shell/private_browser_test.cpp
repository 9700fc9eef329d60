// The private browser's commands over a recording web-view shell: the order
// of their checks, what reaches the shell, the media scripts per action and
// site, and the bounded playback-state question.
#include "shell/private_browser.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "commands/dispatcher.h"
#include "shell/fake_desktop.h"
#include "shell/private_browser_media.h"

namespace {

// Replies compared as the front end receives them, so a failure shows both.
#define EXPECT_REPLY(actual, expected) EXPECT_EQ(commands::reply_text(actual), commands::reply_text(expected))
using commands::Json;
using commands::Reply;
namespace pb = shell::private_browser;
namespace media = shell::private_browser;

class RecordingWebViews final : public pb::WebViews {
 public:
  bool exists(std::string_view label) override { return urls.contains(std::string(label)); }
  bool main_window_exists() override { return has_main; }
  base::Status create(std::string_view label, std::string_view tab_id, const std::string& url,
                      const pb::Bounds& b) override {
    calls.push_back(fmt("create " + std::string(label) + " " + std::string(tab_id) + " " + url, b));
    urls[std::string(label)] = url;
    return {};
  }
  base::Status set_bounds(std::string_view label, const pb::Bounds& b) override {
    calls.push_back(fmt("bounds " + std::string(label), b));
    return {};
  }
  base::Status set_visible(std::string_view label, bool visible) override {
    calls.push_back(std::string(visible ? "show " : "hide ") + std::string(label));
    return {};
  }
  base::Status load(std::string_view label, const std::string& url) override {
    calls.push_back("load " + std::string(label) + " " + url);
    urls[std::string(label)] = url;
    return {};
  }
  base::Status reload(std::string_view label) override {
    calls.push_back("reload " + std::string(label));
    return {};
  }
  base::Status evaluate(std::string_view label, const std::string& script) override {
    calls.push_back("script " + std::string(label) + " " + script);
    return {};
  }
  base::Status close(std::string_view label) override {
    calls.push_back("close " + std::string(label));
    urls.erase(std::string(label));
    return {};
  }
  std::optional<std::string> current_url(std::string_view label) override {
    auto it = urls.find(std::string(label));
    if (it == urls.end()) return std::nullopt;
    return it->second;
  }
  void request_playback_state(std::string_view, std::function<void(int)> reply) override {
    for (int answer : answers) reply(answer);
  }

  static std::string fmt(std::string head, const pb::Bounds& b) {
    return head + " " + std::to_string(int(b.x)) + "," + std::to_string(int(b.y)) + " " + std::to_string(int(b.width)) +
           "x" + std::to_string(int(b.height));
  }
  std::vector<std::string> take() { return std::exchange(calls, {}); }

  bool has_main = true;
  std::map<std::string, std::string> urls;
  std::vector<std::string> calls;
  std::vector<int> answers;
};

struct PrivateBrowser : ::testing::Test {
  shell::FakeDesktop desktop;
  RecordingWebViews views;
  commands::CommandTable table;

  PrivateBrowser() {
    desktop.set_run_on_main_at_once(true);
    pb::register_private_browser_commands(table, desktop, views);
  }
  Reply call(std::string_view name, Json args) {
    commands::Dispatcher dispatcher(desktop, table);
    return dispatcher.dispatch_and_wait(name, commands::Args(std::move(args)));
  }
  static Json area(double x, double y, double w, double h) {
    return Json{{"x", x}, {"y", y}, {"width", w}, {"height", h}};
  }
  Reply create(std::string tab, std::string url, Json bounds) {
    return call("private_browser_create", Json{{"tabId", tab}, {"url", url}, {"bounds", bounds}});
  }
  static Reply error(std::string_view sentence) { return Reply(std::unexpected(std::string(sentence))); }
  static Reply null() { return Reply(Json(nullptr)); }
};

TEST(PrivateBrowserRules, TabIdsAddressesAndBounds) {
  for (const std::string& id : std::vector<std::string>{"a", "Tab_1-x", std::string(64, 'z')})
    EXPECT_TRUE(pb::check_tab_id(id)) << id;
  for (const std::string& id : std::vector<std::string>{"", std::string(65, 'z'), "a/b", "a.b", "tab 1", "\xc3\xa9"}) {
    EXPECT_EQ(pb::check_tab_id(id), base::Status(base::fail(std::string(pb::kInvalidTabId)))) << id;
  }
  struct UrlCase {
    std::string text;
    std::optional<std::string> parsed;
    std::string_view error;
  };
  const std::vector<UrlCase> urls = {
      {"  https://example.com/a?b  ", "https://example.com/a?b", {}},
      {"HTTP://Example.com", "http://Example.com/", {}},
      {"mailto:someone@example.com", std::nullopt, pb::kNotWebAddress},
      {"example.com", std::nullopt, pb::kInvalidAddress},
      {"", std::nullopt, pb::kInvalidAddress},
      {"about:blank", std::nullopt, pb::kNotWebAddress},
      {"file:///etc/passwd", std::nullopt, pb::kNotWebAddress},
      {"ftp://example.com/", std::nullopt, pb::kNotWebAddress},
      {"https://example.com/?k=ghp_0123456789abcdefghijklmnopqrstuvwxyzAB", std::nullopt, pb::kBlockedAddress},
  };
  for (const UrlCase& c : urls) {
    auto checked = pb::check_url(c.text);
    if (c.parsed) {
      ASSERT_TRUE(checked) << c.text << ": " << checked.error();
      EXPECT_EQ(*checked, *c.parsed);
    } else {
      ASSERT_FALSE(checked) << c.text;
      EXPECT_EQ(checked.error(), c.error) << c.text;
    }
  }
  for (const char* allowed : {"http://a/", "https://a/", "HTTPS://a/", "about:blank"}) {
    EXPECT_TRUE(pb::allows_navigation(allowed)) << allowed;
  }
  for (const char* refused : {"about:blank#x", "mailto:a@b.c", "file:///x", "data:text/html,x", "velkin-app://x", "",
                              "javascript:alert(1)", "httpx://a/"}) {
    EXPECT_FALSE(pb::allows_navigation(refused)) << refused;
  }
  const double nan = std::nan("");
  for (pb::Bounds ok : {pb::Bounds{0, 0, 1, 1}, pb::Bounds{5, 7, 20000, 20000}}) EXPECT_TRUE(pb::check_bounds(ok));
  for (pb::Bounds bad : {pb::Bounds{0, 0, 0.5, 10}, pb::Bounds{0, 0, 10, 20000.5}, pb::Bounds{-1, 0, 10, 10},
                         pb::Bounds{0, nan, 10, 10}, pb::Bounds{INFINITY, 0, 10, 10}}) {
    EXPECT_FALSE(pb::check_bounds(bad));
  }
}

TEST_F(PrivateBrowser, CreateChecksInOrderThenMakesOrReusesTheView) {
  // The tab id first, then the address, then the bounds, then the window.
  EXPECT_REPLY(create("a/b", "nonsense", area(-1, 0, 0, 0)), error(pb::kInvalidTabId));
  EXPECT_REPLY(create("t1", "mailto:x@y.z", area(-1, 0, 0, 0)), error(pb::kNotWebAddress));
  EXPECT_REPLY(create("t1", "https://a.test/", area(0, 0, 0.5, 10)), error(pb::kInvalidBounds));
  views.has_main = false;
  EXPECT_REPLY(create("t1", "https://a.test/", area(0, 0, 10, 10)), error(pb::kNoMainWindow));
  views.has_main = true;
  EXPECT_EQ(views.take(), std::vector<std::string>{});

  EXPECT_REPLY(create("t1", " https://a.test/ ", area(10, 20, 300, 200)), null());
  EXPECT_EQ(views.take(), std::vector<std::string>{"create private-browser-t1 t1 https://a.test/ 10,20 300x200"});
  // Again: the same view moved, shown and sent on.
  EXPECT_REPLY(create("t1", "https://b.test/", area(1, 2, 30, 40)), null());
  EXPECT_EQ(views.take(), (std::vector<std::string>{"bounds private-browser-t1 1,2 30x40", "show private-browser-t1",
                                                    "load private-browser-t1 https://b.test/"}));
  // A refused address leaves the existing view as it was.
  EXPECT_REPLY(create("t1", "about:blank", area(1, 2, 30, 40)), error(pb::kNotWebAddress));
  EXPECT_EQ(views.take(), std::vector<std::string>{});
  // A missing or malformed bounds argument is the argument reader's.
  auto no_height =
      call("private_browser_create",
           Json{{"tabId", "t1"}, {"url", "https://a.test/"}, {"bounds", {{"x", 0}, {"y", 0}, {"width", 1}}}});
  ASSERT_FALSE(no_height);
  EXPECT_NE(no_height.error().find("missing field `height`"), std::string::npos) << no_height.error();
}

TEST_F(PrivateBrowser, TheOtherCommandsNeedTheTabsView) {
  struct Case {
    const char* name;
    Json extra;
    std::string call;  // what reaches the shell for an existing tab
  };
  const std::vector<Case> cases = {
      {"private_browser_navigate", Json{{"url", "https://c.test/"}}, "load private-browser-t https://c.test/"},
      {"private_browser_back", Json::object(), "script private-browser-t history.back()"},
      {"private_browser_forward", Json::object(), "script private-browser-t history.forward()"},
      {"private_browser_reload", Json::object(), "reload private-browser-t"},
      {"private_browser_set_visible", Json{{"visible", false}}, "hide private-browser-t"},
      {"private_browser_set_bounds", Json{{"bounds", area(4, 5, 6, 7)}}, "bounds private-browser-t 4,5 6x7"},
      {"private_browser_media", Json{{"action", "pause"}},
       "script private-browser-t " + std::string(media::kPauseAllScript)},
  };
  for (const Case& c : cases) {
    Json args = c.extra;
    args["tabId"] = "t";
    EXPECT_REPLY(call(c.name, args), error(pb::kUnavailable)) << c.name;
    args["tabId"] = "t.t";
    EXPECT_REPLY(call(c.name, args), error(pb::kInvalidTabId)) << c.name;
  }
  views.urls["private-browser-t"] = "https://a.test/";
  for (const Case& c : cases) {
    Json args = c.extra;
    args["tabId"] = "t";
    EXPECT_REPLY(call(c.name, args), null()) << c.name;
    EXPECT_EQ(views.take(), std::vector<std::string>{c.call}) << c.name;
  }
  EXPECT_REPLY(call("private_browser_navigate", Json{{"tabId", "t"}, {"url", "about:blank"}}),
               error(pb::kNotWebAddress));
  EXPECT_REPLY(call("private_browser_set_bounds", Json{{"tabId", "t"}, {"bounds", area(0, 0, 20001, 1)}}),
               error(pb::kInvalidBounds));
  EXPECT_EQ(views.take(), std::vector<std::string>{});

  // Closing: malformed ids refused, a missing tab (or a second close) is fine.
  EXPECT_REPLY(call("private_browser_close", Json{{"tabId", ""}}), error(pb::kInvalidTabId));
  EXPECT_REPLY(call("private_browser_close", Json{{"tabId", "t"}}), null());
  EXPECT_REPLY(call("private_browser_close", Json{{"tabId", "t"}}), null());
  EXPECT_EQ(views.take(), std::vector<std::string>{"close private-browser-t"});
}

TEST_F(PrivateBrowser, MediaActionsRunTheirScriptsBySite) {
  struct Case {
    const char* action;
    const char* url;
    std::vector<std::string_view> scripts;
  };
  const std::vector<Case> cases = {
      {"play", "https://a.test/", {media::kPlayScript}},
      {"pause", "https://a.test/", {media::kPauseAllScript}},
      {"stop", "https://a.test/", {media::kPauseAllScript, media::kClosePresentationsScript, media::kStopScript}},
      {"next", "https://a.test/", {}},
      {"previous", "https://a.test/", {media::kRestartScript}},
      {"next", "https://www.youtube.com/watch?v=x", {media::kNextTrackScript}},
      {"previous", "https://youtube.com/watch?v=x", {media::kPreviousTrackScript}},
      {"previous", "https://notyoutube.com/", {media::kRestartScript}},
  };
  for (const Case& c : cases) {
    views.urls["private-browser-m"] = c.url;
    EXPECT_REPLY(call("private_browser_media", Json{{"tabId", "m"}, {"action", c.action}}), null()) << c.action;
    std::vector<std::string> expected;
    for (auto script : c.scripts) expected.push_back("script private-browser-m " + std::string(script));
    EXPECT_EQ(views.take(), expected) << c.action << " " << c.url;
  }
  auto unknown = call("private_browser_media", Json{{"tabId", "m"}, {"action", "rewind"}});
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().find("unknown variant `rewind`"), std::string::npos) << unknown.error();
  EXPECT_EQ(views.take(), std::vector<std::string>{});
  // The exact scripts the page runs.
  EXPECT_EQ(media::kPlayScript.size(), 143u);
  EXPECT_EQ(media::kStopScript.size(), 95u);
  EXPECT_EQ(media::kNextTrackScript.size(), 51u);
  EXPECT_EQ(media::kRestartScript.size(), 85u);
  EXPECT_EQ(media::kPreviousTrackScript.size(), 185u);
}

TEST_F(PrivateBrowser, PlaybackStateIsOneWordAndNeverWaitsLong) {
  EXPECT_REPLY(call("private_browser_media_state", Json{{"tabId", "gone"}}), error(pb::kUnavailable));
  EXPECT_REPLY(call("private_browser_media_state", Json{{"tabId", "a b"}}), error(pb::kInvalidTabId));
  views.urls["private-browser-s"] = "https://a.test/";
  struct Case {
    std::vector<int> answers;
    const char* word;
  };
  const std::vector<Case> cases = {
      {{1}, "playing"}, {{2}, "paused"}, {{3}, "suspended"},
      {{0}, "none"},    {{7}, "none"},   {{2, 1}, "paused"},  // only the first answer counts
      {{}, "none"},                                           // no answer: "none" after the wait
  };
  for (const Case& c : cases) {
    views.answers = c.answers;
    EXPECT_REPLY(call("private_browser_media_state", Json{{"tabId", "s"}}), Reply(Json(c.word)));
  }
}

}  // namespace
