// Web search: the provider logic against a scripted transport, and the HTTP
// transport against the loopback server.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "base/json.h"
#include "platform/http_exchange.h"
#include "platform/secret_store_fake.h"
#include "web/address_rules.h"
#include "web/duckduckgo.h"
#include "web/search_text.h"
#include "web/web_search.h"
#include "scripted_resolver.h"
#include "support/loopback_http_server.h"

namespace {

using web::search::SearchProvider;
using web::search::SearchRequest;
using web::search::SearchResponse;
using web::search::SearchResult;
using web::search::TransportError;

class ScriptedTransport final : public web::search::SearchTransport {
 public:
  std::deque<std::expected<SearchResponse, TransportError>> replies;
  std::vector<SearchRequest> sent;

  std::expected<SearchResponse, TransportError> get(const SearchRequest& request) override {
    sent.push_back(request);
    if (replies.empty()) return std::unexpected(TransportError::Unreachable);
    auto reply = replies.front();
    replies.pop_front();
    return reply;
  }
};

constexpr std::string_view kKey = "BSA-test-key-7f3a";

std::string brave_body(std::string_view results) {
  return R"({"type":"search","query":{"original":"q"},"web":{"type":"search","results":[)" + std::string(results) +
         "]}}";
}
std::string brave_result(std::string_view title, std::string_view url, std::string_view description) {
  return base::OrderedJson{{"title", title}, {"url", url}, {"description", description}}.dump();
}

class WebSearchTest : public ::testing::Test {
 protected:
  base::Result<std::vector<SearchResult>> search(SearchProvider provider, std::string_view query,
                                                 std::optional<std::uint64_t> limit = std::nullopt) {
    auto found = web::search::web_search_with(transport_, keys_, provider, query, limit);
    if (!found) {
      EXPECT_EQ(found.error().find(kKey), std::string::npos) << found.error();
    }
    return found;
  }
  void reply(std::uint16_t status, std::string body) { transport_.replies.push_back(SearchResponse{status, body}); }

  ScriptedTransport transport_;
  platform::FakeSecretStore keys_;
};

TEST_F(WebSearchTest, QueryChecksComeBeforeAnyRequestOrKeyRead) {
  keys_.fail_with("the keyring must not be asked");
  EXPECT_EQ(search(SearchProvider::brave, "   \n").value(), std::vector<SearchResult>{});
  EXPECT_EQ(search(SearchProvider::duckduckgo, "").value(), std::vector<SearchResult>{});
  EXPECT_EQ(search(SearchProvider::brave, std::string(513, 'q')).error(),
            "blocked: that search query is far too long to be a search query.");
  EXPECT_EQ(search(SearchProvider::duckduckgo, "what is ghp_Ab1xxxxxxxxxxxxxxxxx").error(),
            "blocked: that query carries private content — not sending it to the web.");
  EXPECT_EQ(search(SearchProvider::duckduckgo, "notes\nsecure: true\n").error(),
            "blocked: that query carries private content — not sending it to the web.");
  EXPECT_TRUE(transport_.sent.empty());

  reply(200, "<p>No results found</p>");
  EXPECT_TRUE(search(SearchProvider::duckduckgo, "  " + std::string(512, 'q') + "  "));
  ASSERT_EQ(transport_.sent.size(), 1u);
  EXPECT_EQ(transport_.sent[0].query[0].second, std::string(512, 'q'));
}

TEST_F(WebSearchTest, BraveKeyAndRequestShape) {
  EXPECT_EQ(search(SearchProvider::brave, "rust").error(),
            "Brave Search API key missing. Add your key in Settings → Connections → Web research.");
  keys_.plant("brave-search-api-key", "   ");
  EXPECT_EQ(search(SearchProvider::brave, "rust").error(),
            "Brave Search API key missing. Add your key in Settings → Connections → Web research.");
  EXPECT_TRUE(transport_.sent.empty());

  keys_.plant("brave-search-api-key", " " + std::string(kKey) + "\n");
  reply(200, brave_body(brave_result("Rust", "https://www.rust-lang.org/", "A language")));
  auto found = search(SearchProvider::brave, "  rust lang ", 3);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, (std::vector<SearchResult>{{SearchProvider::brave, "Rust", "https://www.rust-lang.org/", "A language"}}));
  ASSERT_EQ(transport_.sent.size(), 1u);
  const SearchRequest& sent = transport_.sent[0];
  EXPECT_EQ(sent.endpoint, "https://api.search.brave.com/res/v1/web/search");
  EXPECT_EQ(sent.query, (std::vector<std::pair<std::string, std::string>>{
                            {"q", "rust lang"}, {"count", "3"}, {"result_filter", "web"}, {"text_decorations", "false"}}));
  EXPECT_EQ(sent.headers, (std::vector<std::pair<std::string, std::string>>{
                              {"Accept", "application/json"}, {"X-Subscription-Token", std::string(kKey)}}));
  EXPECT_EQ(web::search::to_json(*found).dump(),
            R"([{"provider":"brave","title":"Rust","url":"https://www.rust-lang.org/","snippet":"A language"}])");
}

TEST_F(WebSearchTest, BraveStatusesAndPayloads) {
  keys_.plant("brave-search-api-key", std::string(kKey));
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string outcome;  // the sentence, or "n results"
  };
  const std::string malformed =
      "Brave Search API returned a malformed search response. Try again later or choose another provider in Settings.";
  const std::vector<Case> cases = {
      {401, "", "Brave Search API rejected the saved key. Update or remove it in Settings → Connections → Web research."},
      {403, "{}", "Brave Search API rejected the saved key. Update or remove it in Settings → Connections → Web research."},
      {429, "", "Brave Search API refused the request because the account is rate-limited or out of quota. Check the "
                "Brave dashboard or choose another provider in Settings."},
      {500, "", "Brave Search API returned an upstream HTTP error (500). Try again later or choose another provider in "
                "Settings."},
      {200, R"({"type":"search"})", "0 results"},
      {200, R"({"type":"search","web":null})", "0 results"},
      {200, brave_body(""), "0 results"},
      {200, brave_body(brave_result("A", "ftp://a.test/", "x") + "," + brave_result("B", "javascript:alert(1)", "y")),
       malformed},
      {200, brave_body(R"({"title":"A","url":"https://a.test/"})"), malformed},
      {200, brave_body(brave_result("A", "https://a.test/", "x") + R"(,{"title":"B","url":"https://b.test/"})"),
       malformed},
      {200, R"({"type":"search","type":"search"})", malformed},
      {200, R"({"type":"news"})", malformed},
      {200, R"({"type":"search","web":{"results":{}}})", malformed},
      {200, "not json", malformed},
      {200, brave_body(brave_result("  ", "https://a.test/", "x") + "," + brave_result("B", "https://b.test/", "y")),
       "1 results"},
  };
  for (const Case& c : cases) {
    reply(c.status, c.body);
    auto found = search(SearchProvider::brave, "q");
    EXPECT_EQ(found ? std::to_string(found->size()) + " results" : found.error(), c.outcome) << c.body;
  }
}

TEST_F(WebSearchTest, LimitsAndTruncation) {
  keys_.plant("brave-search-api-key", std::string(kKey));
  std::string many;
  for (int i = 0; i < 12; ++i) {
    if (i > 0) many += ",";
    many += brave_result("T" + std::to_string(i), "https://r.test/" + std::to_string(i), "");
  }
  for (auto [limit, kept] : std::vector<std::pair<std::optional<std::uint64_t>, std::size_t>>{
           {std::nullopt, 5}, {0, 1}, {7, 7}, {50, 10}}) {
    reply(200, brave_body(many));
    auto found = search(SearchProvider::brave, "q", limit);
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->size(), kept);
    EXPECT_EQ(transport_.sent.back().query[1].second, std::to_string(kept));
  }

  reply(200, brave_body(brave_result(std::string(400, 't'), "https://r.test/", std::string(1300, 'd'))));
  auto found = search(SearchProvider::brave, "q");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ((*found)[0].title, std::string(300, 't') + "…");
  EXPECT_EQ((*found)[0].snippet, std::string(1200, 'd') + "…");
  EXPECT_EQ(web::search::truncate_chars("ééé", 3), "ééé");
  EXPECT_EQ(web::search::truncate_chars("éééé", 3), "ééé…");
}

const std::string kLitePage = R"(<table>
<tr><td><a rel="nofollow" href="https://one.test/a?x=1&amp;y=2" class='result-link'>First &amp; <b>best</b></a></td></tr>
<tr><td class='result-snippet'>Snippet <b>one</b> &lt;3</td></tr>
<tr><td><a href="https://duckduckgo.com/about">About</a></td></tr>
<tr><td><a class="result-link" href=" https://two.test/ ">Second</a></td></tr>
<tr><td class="result-snippet">Snippet two</td></tr>
</table>)";

TEST_F(WebSearchTest, DuckDuckGoLitePage) {
  reply(200, kLitePage);
  auto found = search(SearchProvider::duckduckgo, "two words");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, (std::vector<SearchResult>{
                        {SearchProvider::duckduckgo, "First & best", "https://one.test/a?x=1&amp;y=2", "Snippet one <3"},
                        {SearchProvider::duckduckgo, "Second", "https://two.test/", "Snippet two"}}));
  ASSERT_EQ(transport_.sent.size(), 1u);
  EXPECT_EQ(transport_.sent[0].endpoint, "https://lite.duckduckgo.com/lite/");
  EXPECT_EQ(transport_.sent[0].query, (std::vector<std::pair<std::string, std::string>>{{"q", "two words"}}));
  EXPECT_EQ(transport_.sent[0].headers,
            (std::vector<std::pair<std::string, std::string>>{{"Accept-Language", "en-US,en;q=0.9"}}));

  reply(200, kLitePage);
  EXPECT_EQ(search(SearchProvider::duckduckgo, "q", 1)->size(), 1u);
}

TEST_F(WebSearchTest, DuckDuckGoFallsBackToTheHtmlPageOnlyWhenLiteIsUnreadable) {
  const std::string html_page = R"(
<a rel="nofollow" class="result__a" href="//duckduckgo.com/l/?uddg=ftp%3A%2F%2Fdropped.test%2F&amp;rut=1">Dropped</a>
<a class="result__snippet" href="x">snippet <b>A</b></a>
<a class="result__a" href="//duckduckgo.com/l/?uddg=https%3A%2F%2Fkept.test%2Fp%3Fq%3Da%2Bb%25zz&rut=2">Kept</a>
<a class="result__snippet" href="x">snippet B</a>
<a class="result__a" href="//plain.test/x">Plain</a>
<a class="result__a" href="https://direct.test/"> <span> </span> </a>
<a class="result__a" href="https://after.test/">After</a>)";
  reply(200, "<html>nothing useful</html>");
  reply(200, html_page);
  auto found = search(SearchProvider::duckduckgo, "q", 10);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, (std::vector<SearchResult>{
                        // The dropped link's snippet goes to the next accepted one.
                        {SearchProvider::duckduckgo, "Kept", "https://kept.test/p?q=a+b%zz", "snippet A"},
                        {SearchProvider::duckduckgo, "Plain", "https://plain.test/x", "snippet B"},
                        {SearchProvider::duckduckgo, "After", "https://after.test/", ""}}));
  ASSERT_EQ(transport_.sent.size(), 2u);
  EXPECT_EQ(transport_.sent[1].endpoint, "https://html.duckduckgo.com/html/");

  const std::string unreadable =
      "DuckDuckGo returned a response Velkin could not read. The provider may have changed its page format; try again "
      "later or choose another provider in Settings.";
  reply(200, "<html>nothing</html>");
  reply(200, "<html>still nothing</html>");
  EXPECT_EQ(search(SearchProvider::duckduckgo, "q").error(), unreadable);
  EXPECT_EQ(transport_.sent.size(), 4u);
}

TEST_F(WebSearchTest, DuckDuckGoFailuresEndWithoutTheSecondPage) {
  const std::string challenge =
      "DuckDuckGo returned a bot/challenge page instead of search results. Its free endpoint availability can vary; "
      "try again later or choose another provider in Settings.";
  reply(200, kLitePage + "<div>Please solve the CAPTCHA</div>");
  EXPECT_EQ(search(SearchProvider::duckduckgo, "q").error(), challenge);
  reply(302, "");
  EXPECT_EQ(search(SearchProvider::duckduckgo, "q").error(),
            "DuckDuckGo returned an upstream HTTP error (302). Try again later or choose another provider in Settings.");
  reply(403, "<form id=\"challenge-form\">");
  EXPECT_EQ(search(SearchProvider::duckduckgo, "q").error(), challenge);
  EXPECT_EQ(transport_.sent.size(), 3u);

  reply(200, "<div class=\"no-results\">No more results.</div>");
  EXPECT_EQ(search(SearchProvider::duckduckgo, "q").value(), std::vector<SearchResult>{});

  for (auto [error, sentence] : std::vector<std::pair<TransportError, std::string>>{
           {TransportError::Timeout, "DuckDuckGo timed out. Check the connection and try again."},
           {TransportError::Unreachable, "DuckDuckGo could not be reached. Check the connection and try again."},
           {TransportError::TooLarge, "DuckDuckGo returned an unexpectedly large response, so Velkin stopped reading "
                                      "it. Try a narrower query."}}) {
    transport_.replies.push_back(std::unexpected(error));
    EXPECT_EQ(search(SearchProvider::duckduckgo, "q").error(), sentence);
  }
}

bool blocked_except_loopback(const platform::IpAddress& address) {
  return web::is_private_address(address) && !(address.is_v4() && address.bytes[0] == 127);
}

TEST(WebSearchHttpTransport, SendsTheRequestAndBoundsTheResponse) {
  testing_support::LoopbackHttpServer server;
  web_testing::ScriptedResolver resolver;
  resolver.answer("search.test", {{platform::IpAddress::v4(127, 0, 0, 1)}});
  web::search::HttpSearchTransport transport(platform::system_http_exchange(),
                                            web::Reach{&resolver, &blocked_except_loopback});
  auto request = [&](std::string path) {
    return SearchRequest{.endpoint = server.url("search.test", path),
                         .query = {{"q", "café & tea+1"}, {"count", "5"}},
                         .headers = {{"Accept", "application/json"}, {"X-Subscription-Token", "k-123"}}};
  };

  server.serve("/ok", {200, {}, "{\"type\":\"search\"}"});
  auto ok = transport.get(request("/ok"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, "{\"type\":\"search\"}");
  ASSERT_EQ(server.heads().size(), 1u);
  const std::string head = server.heads()[0];
  EXPECT_TRUE(head.starts_with("GET /ok?q=caf%C3%A9+%26+tea%2B1&count=5 HTTP/1.1\r\n")) << head;
  EXPECT_NE(head.find("\r\nUser-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nAccept: application/json\r\nX-Subscription-Token: k-123"), std::string::npos) << head;

  server.serve("/teapot", {418, {}, "short and stout"});
  EXPECT_EQ(transport.get(request("/teapot"))->status, 418);
  server.serve("/redirect", {302, {{"Location", "https://elsewhere.test/"}}, ""});
  EXPECT_EQ(transport.get(request("/redirect"))->status, 302);

  server.serve("/limit", {200, {}, std::string(1'000'000, 'x')});
  EXPECT_TRUE(transport.get(request("/limit")));
  server.serve("/large", {200, {}, std::string(1'000'001, 'x')});
  EXPECT_EQ(transport.get(request("/large")).error(), TransportError::TooLarge);
  server.serve("/binary", {200, {}, "\xff\xfe"});
  EXPECT_EQ(transport.get(request("/binary")).error(), TransportError::Unreachable);
  EXPECT_EQ(transport.get(SearchRequest{.endpoint = "http://unknown.test/", .query = {}, .headers = {}}).error(),
            TransportError::Unreachable);

  // The program's own rule: a search host that resolves to loopback is not reached.
  web::search::HttpSearchTransport public_only(platform::system_http_exchange(),
                                              web::Reach{&resolver, &web::is_private_address});
  std::size_t before = server.heads().size();
  EXPECT_EQ(public_only.get(request("/ok")).error(), TransportError::Unreachable);
  EXPECT_EQ(server.heads().size(), before);
}

class FailingExchange final : public platform::HttpExchange {
 public:
  platform::HttpExchangeFailure failure;
  std::expected<platform::HttpExchangeResponse, platform::HttpExchangeFailure> send(
      const platform::HttpExchangeRequest& request) override {
    timeout = request.timeout;
    return std::unexpected(failure);
  }
  std::chrono::milliseconds timeout{};
};

TEST(WebSearchHttpTransport, TimeoutsAreToldApart) {
  FailingExchange exchange;
  web_testing::ScriptedResolver resolver;
  web::search::HttpSearchTransport transport(exchange, web::Reach{&resolver, &web::is_private_address});
  SearchRequest request{.endpoint = "https://search.test/", .query = {}, .headers = {}};
  exchange.failure = {.timed_out = true, .refused = false, .text = "x"};
  EXPECT_EQ(transport.get(request).error(), TransportError::Timeout);
  EXPECT_EQ(exchange.timeout, std::chrono::seconds(10));
  exchange.failure = {.timed_out = false, .refused = false, .text = "Connection Timeout while reading"};
  EXPECT_EQ(transport.get(request).error(), TransportError::Timeout);
  exchange.failure = {.timed_out = false, .refused = false, .text = "Could not connect to server"};
  EXPECT_EQ(transport.get(request).error(), TransportError::Unreachable);
}

}  // namespace
