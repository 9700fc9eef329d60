// velkin-helper from a real browser engine (WebKitGTK, on Xvfb when no
// display is there): a page served from a paired origin pairs with the
// built helper, lists, reads and writes a note with fetch, CORS preflight
// included; a page from an origin that is not paired gets nothing through.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <webkit2/webkit2.h>

#include "helper_process.h"
#include "support/loopback_http_server.h"
#include "support/private_xvfb.h"
#include "support/temp_dir.h"

namespace helper_test {
namespace {

// GTK on the display there is, else on an Xvfb of this process's own that
// ends with it. False when neither comes up.
bool browser_display() {
  static const bool ready = [] {
    const char* existing = std::getenv("DISPLAY");
    if ((existing == nullptr || *existing == '\0') && testing_support::private_xvfb_display().empty()) return false;
    gdk_set_allowed_backends("x11");
    return static_cast<bool>(gtk_init_check(nullptr, nullptr));
  }();
  return ready;
}

bool pump_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// One web view in a window, loading pages and running async script in them.
class Browser {
 public:
  Browser() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 640, 480);
    // A private session: nothing of the user's browsing data is read.
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    g_object_unref(context);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
    g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                       if (event == WEBKIT_LOAD_FINISHED) static_cast<Browser*>(self)->loaded_ = true;
                     }),
                     this);
  }
  ~Browser() { gtk_widget_destroy(window_); }

  bool load(const std::string& url) {
    loaded_ = false;
    webkit_web_view_load_uri(view_, url.c_str());
    return pump_until([&] { return loaded_; }, std::chrono::seconds(60));
  }

  // The value of an async function body that returns a string.
  std::string run(const std::string& body) {
    struct Outcome {
      bool done = false;
      std::string value;
    } outcome;
    webkit_web_view_call_async_javascript_function(
        view_, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          auto* out = static_cast<Outcome*>(data);
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (value == nullptr) {
            out->value = std::string("script failed: ") + (error ? error->message : "?");
            if (error) g_error_free(error);
          } else {
            char* text = jsc_value_to_string(value);
            out->value = text ? text : "";
            g_free(text);
            g_object_unref(value);
          }
          out->done = true;
        },
        &outcome);
    if (!pump_until([&] { return outcome.done; }, std::chrono::seconds(60))) return "script timed out";
    return outcome.value;
  }

 private:
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool loaded_ = false;
};

constexpr const char* kPage = "<!doctype html><html><head><title>velkin web</title></head><body>web</body></html>";

// The page's side: fetch with the pairing code's token, JSON in and out.
std::string page_script(std::uint16_t port, const std::string& token, const std::string& steps) {
  return fmt::format(R"(
const base = "http://127.0.0.1:{}";
const rpc = async (cmd, args) => {{
  const reply = await fetch(base + "/rpc", {{
    method: "POST",
    headers: {{ "Authorization": "Bearer {}", "Content-Type": "application/json" }},
    body: JSON.stringify({{ cmd, args }}),
  }});
  return {{ status: reply.status, body: await reply.json() }};
}};
const out = {{}};
try {{
{}
}} catch (error) {{
  out.failed = String(error && error.name);
}}
return JSON.stringify(out);
)",
                     port, token, steps);
}

TEST(HelperInABrowser, APairedPageWorksTheVaultAndAnotherOriginIsRefused) {
  if (!browser_display()) GTEST_SKIP() << "no display and no Xvfb for the browser engine";
  testing_support::TempDir tmp;
  std::filesystem::path home = tmp / "home";
  tmp.write("vault/notes/first.md", "# First\nhello from the vault\n");
  std::vector<std::string> env = {"HOME=" + home.string(), "PATH=/usr/bin:/bin"};
  Finished chosen = run_helper({"--vault", (tmp / "vault").string()}, env);
  ASSERT_EQ(chosen.exit_code, 0) << chosen.err;

  testing_support::LoopbackHttpServer paired_pages;
  testing_support::LoopbackHttpServer other_pages;
  for (auto* pages : {&paired_pages, &other_pages}) {
    pages->serve("/app.html", {200, {{"Content-Type", "text/html; charset=utf-8"}}, kPage});
  }
  std::string paired_origin = fmt::format("http://127.0.0.1:{}", paired_pages.port());
  HelperProcess helper({"--port", "0", "--origin", paired_origin}, env);
  std::optional<std::pair<std::uint16_t, std::string>> code;
  for (const std::string& line : helper.read_lines(2, std::chrono::seconds(20))) {
    if (line.starts_with("Pairing code: ")) {
      std::string rest = line.substr(14);
      auto colon = rest.find(':');
      code.emplace(static_cast<std::uint16_t>(std::stoi(rest.substr(0, colon))), rest.substr(colon + 1));
    }
  }
  ASSERT_TRUE(code) << "the helper printed no pairing code";
  const auto& [port, token] = *code;

  Browser browser;
  ASSERT_TRUE(browser.load(paired_pages.url("/app.html")));
  std::string paired = browser.run(page_script(port, token, R"(
  out.info = await rpc("vault_info", {});
  const vaultId = out.info.body.result.id;
  out.list = await rpc("vault_list", { vaultId, path: "notes" });
  out.read = await rpc("vault_read", { vaultId, path: "notes/first.md" });
  out.write = await rpc("vault_write", { vaultId, path: "notes/second.md", text: "written by the page\n", expectedContent: "0" });
  out.reread = await rpc("vault_read", { vaultId, path: "notes/second.md" });
  out.usage = await rpc("model_usage", { range: "7d" });
  out.wrongToken = (await fetch(base + "/rpc", { method: "POST", headers: { "Authorization": "Bearer nope", "Content-Type": "application/json" }, body: "{}" })).status;
)"));
  nlohmann::json result = nlohmann::json::parse(paired, nullptr, false);
  ASSERT_TRUE(result.is_object()) << paired;
  ASSERT_FALSE(result.contains("failed")) << paired;
  EXPECT_EQ(result["info"]["status"], 200);
  EXPECT_EQ(result["info"]["body"]["result"]["name"], "vault");
  EXPECT_EQ(result["list"]["status"], 200) << result["list"].dump();
  EXPECT_NE(result["list"]["body"].dump().find("first.md"), std::string::npos) << result["list"].dump();
  EXPECT_NE(result["read"]["body"].dump().find("hello from the vault"), std::string::npos) << result["read"].dump();
  EXPECT_EQ(result["write"]["status"], 200) << result["write"].dump();
  EXPECT_NE(result["reread"]["body"].dump().find("written by the page"), std::string::npos) << result["reread"].dump();
  EXPECT_EQ(testing_support::read_file(tmp / "vault/notes/second.md"), "written by the page\n");
  EXPECT_EQ(result["usage"]["status"], 200) << result["usage"].dump();
  EXPECT_EQ(result["usage"]["body"]["result"]["sources"][0]["status"], "missing");
  EXPECT_EQ(result["wrongToken"], 401);

  // Another origin, even with the right token: the browser sees no reply it
  // may read, and nothing is written.
  ASSERT_TRUE(browser.load(other_pages.url("/app.html")));
  std::string other = browser.run(page_script(port, token, R"(
  out.info = await rpc("vault_info", {});
  out.write = await rpc("vault_write", { vaultId: "x", path: "notes/third.md", text: "no", expectedContent: "0" });
)"));
  EXPECT_EQ(other, R"({"failed":"TypeError"})");
  EXPECT_FALSE(std::filesystem::exists(tmp / "vault/notes/third.md"));
  helper.finish(true);
}

}  // namespace
}  // namespace helper_test
