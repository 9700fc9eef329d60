// Fetching a page as text against a loopback server. The server's names
// ("site.test", …) resolve through a scripted resolver, and the tests' reach
// lets 127.0.0.0/8 through — the one thing the program's own reach
// (web::public_internet) never does.
#include <gtest/gtest.h>

#include <string>

#include "base/unicode.h"
#include "platform/http_exchange.h"
#include "web/address_rules.h"
#include "web/web_fetch.h"
#include "web_test_server.h"

namespace {

using platform::IpAddress;
using Response = web_testing::WebTestServer::Response;

IpAddress loopback() { return IpAddress::v4(127, 0, 0, 1); }

bool blocked_but_loopback(const IpAddress& address) {
  return web::is_private_address(address) && !(address.is_v4() && address.bytes[0] == 127);
}

class WebFetchTest : public ::testing::Test {
 protected:
  WebFetchTest() {
    resolver_.answer("site.test", {{loopback()}});
    resolver_.answer("www.site.test", {{loopback()}});
  }

  // Fetches a path from the loopback server under the name "site.test". Tests read the result with
  // value_or("?"), so that a failure cannot pass for an empty page.
  base::Result<std::string> fetch(std::string_view path, std::optional<std::uint64_t> max_chars = std::nullopt) {
    return web::web_fetch_with(client_, server_.url("site.test", path), max_chars);
  }

  web_testing::WebTestServer server_;
  web_testing::ScriptedResolver resolver_;
  // Holds the address of resolver_, so it is declared after it: members are built in this order
  // and destroyed in reverse.
  web::FetchClient client_{platform::system_http_exchange(), web::Reach{&resolver_, &blocked_but_loopback}};
};

TEST_F(WebFetchTest, PageBecomesTextWithTheFixedHeaders) {
  server_.serve("/page", {200, {{"Content-Type", "text/html"}}, "<h1>Title</h1><p>Hello &amp; welcome</p>"});
  // Blanks and line ends around the URL are trimmed, and the host may be in any letter case.
  auto text = web::web_fetch_with(client_, "  " + server_.url("SITE.test", "/page") + "\n", std::nullopt);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "Title\n\nHello & welcome");

  ASSERT_EQ(server_.heads().size(), 1u);
  std::string head = server_.heads()[0];
  EXPECT_TRUE(head.starts_with("GET /page HTTP/1.1\r\n")) << head;
  EXPECT_NE(head.find("\r\nUser-Agent: " + std::string(web::kBrowserUserAgent)), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nAccept-Language: en-US,en;q=0.9"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nAccept: */*"), std::string::npos) << head;
  // Without Accept-Encoding the request does not ask for a compressed body.
  for (std::string_view absent : {"Accept-Encoding", "Cookie", "Authorization"}) {
    EXPECT_EQ(head.find(absent), std::string::npos) << head;
  }
}

TEST_F(WebFetchTest, BodyIsReadAsUtf8WhateverItsDeclaredCharset) {
  // The byte e9 is "é" in the declared charset but broken UTF-8, so it becomes U+FFFD. In the next
  // page c3 a9 is a valid "é", although its label would make two characters of it.
  server_.serve("/latin1", {200, {{"Content-Type", "text/html; charset=iso-8859-1"}}, "caf\xe9 ok"});
  server_.serve("/utf8", {200, {{"Content-Type", "text/plain; charset=windows-1252"}}, "caf\xc3\xa9"});
  EXPECT_EQ(fetch("/latin1").value_or("?"), "caf\uFFFD ok");
  EXPECT_EQ(fetch("/utf8").value_or("?"), "caf\u00e9");
}

TEST_F(WebFetchTest, LongBodyIsCutAtTwoMillionBytesWithoutError) {
  // 1,999,999 ASCII bytes and then "é": the cut falls inside the character.
  std::string body(1'999'999, 'a');
  body += "\xc3\xa9";
  body += std::string(1'000'000, 'b');
  server_.serve("/big", {200, {}, body});
  // The 100000 asked for is clamped to 20000 characters, so this part shows only that an oversized
  // body is no error. The place of the cut is tested below.
  auto text = fetch("/big", 100000);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, std::string(20000, 'a') + "…");

  // 1,999,999 spaces and the byte c3 make two million bytes; a9 and "zzz" fall behind the cut.
  // Trimming removes the spaces, and the lone c3 reads as U+FFFD.
  server_.serve("/tail", {200, {}, std::string(1'999'999, ' ') + "\xc3\xa9" + "zzz"});
  EXPECT_EQ(fetch("/tail").value_or("?"), "\uFFFD");
}

TEST_F(WebFetchTest, CharacterLimitIsClampedAndMarked) {
  std::string word = "é";  // two bytes, one character
  std::string body;
  for (int i = 0; i < 30000; ++i) body += word;
  // 30000 characters in 60000 bytes, so a limit that counted bytes would keep half as many
  // characters and fail below.
  server_.serve("/long", {200, {}, body});
  server_.serve("/exact", {200, {}, std::string(500, 'x')});

  struct Case {
    std::optional<std::uint64_t> max_chars;
    std::size_t kept;
  };
  // Without a limit 8000 characters are kept; a given one is clamped to between 500 and 20000, so
  // 0 and 499 both become 500.
  for (Case c : {Case{std::nullopt, 8000}, Case{0, 500}, Case{499, 500}, Case{1234, 1234}, Case{100000, 20000}}) {
    auto text = fetch("/long", c.max_chars);
    ASSERT_TRUE(text) << text.error();
    // The one extra character is the "…" that marks the cut.
    EXPECT_EQ(base::code_point_count(*text), c.kept + 1);
    EXPECT_TRUE(text->ends_with("é…"));
  }
  // Text that just fits the limit gets no mark.
  EXPECT_EQ(fetch("/exact", 0).value_or("?"), std::string(500, 'x'));
}

TEST_F(WebFetchTest, RedirectsOnTheSameHostAreFollowedUpToThree) {
  // The hops use an absolute path, a full URL with the host in capitals, and a relative reference:
  // "final?x=1" seen from /r3 becomes /final?x=1. The header's name varies in case as well.
  server_.serve("/r1", {302, {{"Location", "/r2"}}, ""});
  server_.serve("/r2", {301, {{"location", server_.url("SITE.TEST", "/r3")}}, ""});
  server_.serve("/r3", {307, {{"LOCATION", "final?x=1"}}, ""});
  server_.serve("/final", {200, {}, "<p>arrived</p>"});
  EXPECT_EQ(fetch("/r1").value_or("?"), "arrived");
  EXPECT_EQ(server_.targets(), (std::vector<std::string>{"/r1", "/r2", "/r3", "/final?x=1"}));

  // Puts a fourth redirect in front of the chain that just passed with three.
  server_.serve("/r0", {302, {{"Location", "/r1"}}, ""});
  EXPECT_EQ(fetch("/r0").error(), "too many redirects");
}

TEST_F(WebFetchTest, RedirectRefusals) {
  server_.serve("/nowhere", {302, {}, ""});
  EXPECT_EQ(fetch("/nowhere").error(), "redirect with no Location header");

  // A subdomain is a different host, even though here it leads to the same server.
  server_.serve("/sub", {302, {{"Location", server_.url("www.site.test", "/")}}, ""});
  EXPECT_EQ(fetch("/sub").error(), "cross-host redirect refused (www.site.test)");

  // This target is also on another host, yet the address sentence is given: a redirect target goes
  // through the URL check before the hosts are compared.
  server_.serve("/private", {302, {{"Location", "http://10.0.0.1/admin"}}, ""});
  EXPECT_EQ(fetch("/private").error(), "blocked: 10.0.0.1 is a private/reserved address.");

  server_.serve("/meta", {302, {{"Location", "http://169.254.169.254/latest/meta-data/"}}, ""});
  EXPECT_EQ(fetch("/meta").error(), "blocked: 169.254.169.254 is a private/reserved address.");

  server_.serve("/local", {302, {{"Location", "http://localhost/"}}, ""});
  EXPECT_EQ(fetch("/local").error(), "blocked host: localhost — web_fetch reaches the public internet only.");

  server_.serve("/creds", {302, {{"Location", "http://user:pw@site.test/"}}, ""});
  EXPECT_EQ(fetch("/creds").error(), "blocked: credentials in a URL are refused.");

  server_.serve("/ftp", {302, {{"Location", "ftp://site.test/file"}}, ""});
  EXPECT_EQ(fetch("/ftp").error(), "web_fetch needs an http(s) URL.");

  // The space makes the target unparsable, which has its own sentence, apart from the refusals
  // above.
  server_.serve("/bad", {302, {{"Location", "http://bad host/"}}, ""});
  EXPECT_TRUE(fetch("/bad").error().starts_with("bad redirect Location (")) << fetch("/bad").error();

  // None of the refused targets was asked for.
  for (const std::string& target : server_.targets()) {
    EXPECT_TRUE(target == "/nowhere" || target == "/sub" || target == "/private" || target == "/meta" ||
                target == "/local" || target == "/creds" || target == "/ftp" || target == "/bad")
        << target;
  }
}

TEST_F(WebFetchTest, ARebindingNameIsRefusedWhenItIsResolved) {
  // The first lookup answers loopback (let through by the tests' reach),
  // the one for the next hop a private address: the connection is refused.
  resolver_.answer("rebind.test", {{loopback()}, {IpAddress::v4(10, 0, 0, 5)}});
  server_.serve("/first", {302, {{"Location", "/second"}}, ""});
  auto text = web::web_fetch_with(client_, server_.url("rebind.test", "/first"), std::nullopt);
  ASSERT_FALSE(text);
  // The refusal happens while the exchange resolves the name, so it arrives wrapped as a failed
  // fetch. Each hop looks the name up again; an answer kept from the first hop would have let the
  // second through.
  EXPECT_TRUE(text.error().starts_with("fetch failed (")) << text.error();
  EXPECT_NE(text.error().find("rebind.test resolves to a blocked address (10.0.0.5)"), std::string::npos)
      << text.error();
  EXPECT_EQ(server_.targets(), std::vector<std::string>{"/first"});
}

TEST_F(WebFetchTest, ThePublicRuleRefusesANameThatResolvesToLoopback) {
  // The program's rule with a name that answers 127.0.0.1: nothing is sent.
  web::FetchClient public_only(platform::system_http_exchange(), web::Reach{&resolver_, &web::is_private_address});
  server_.serve("/", {200, {}, "secret admin page"});
  auto text = web::web_fetch_with(public_only, server_.url("site.test", "/"), std::nullopt);
  ASSERT_FALSE(text);
  EXPECT_NE(text.error().find("site.test resolves to a blocked address (127.0.0.1)"), std::string::npos)
      << text.error();
  // The name passed the URL check, as its text shows nothing local. Only the answer of the
  // resolver gives it away, still before a request is sent.
  EXPECT_TRUE(server_.heads().empty());

  // And the process's own client refuses the loopback literal before sending.
  EXPECT_EQ(web::web_fetch_blocking(server_.url("127.0.0.1", "/"), std::nullopt).error(),
            "blocked: 127.0.0.1 is a private/reserved address.");
  EXPECT_TRUE(server_.heads().empty());
}

TEST_F(WebFetchTest, StatusAndInputFailures) {
  server_.serve("/empty", {204, {}, ""});
  // A status of 204 with no body is a successful fetch of an empty text.
  EXPECT_EQ(fetch("/empty").value_or("?"), "");
  EXPECT_EQ(fetch("/missing").error(), "fetch failed (" + server_.url("site.test", "/missing") + ": status code 404)");
  // The body of an error page is dropped; the caller learns the URL and the status only.
  server_.serve("/boom", {500, {}, "<p>stack trace</p>"});
  EXPECT_EQ(fetch("/boom").error(), "fetch failed (" + server_.url("site.test", "/boom") + ": status code 500)");

  // The scheme must be in small letters here, unlike the host.
  EXPECT_EQ(web::web_fetch_with(client_, "HTTP://site.test/", std::nullopt).error(), "web_fetch needs an http(s) URL.");
  EXPECT_EQ(web::web_fetch_with(client_, "file:///etc/passwd", std::nullopt).error(),
            "web_fetch needs an http(s) URL.");
  EXPECT_EQ(web::web_fetch_with(client_, "https://x.test/?t=ghp_Ab1xxxxxxxxxxxxxxxxx", std::nullopt).error(),
            "blocked: that URL looks like it contains a secret — not fetching it.");
  EXPECT_EQ(web::web_fetch_with(client_, "http://user@site.test/", std::nullopt).error(),
            "blocked: credentials in a URL are refused.");
  auto unknown = web::web_fetch_with(client_, "http://unknown.test/", std::nullopt);
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().starts_with("fetch failed (http://unknown.test/: failed to lookup")) << unknown.error();
  // One head each for /empty, /missing and /boom: none of the bad inputs reached the server.
  EXPECT_TRUE(server_.heads().size() == 3u);
}

// A fake exchange for what a loopback server cannot show in a test's time.
class ScriptedExchange final : public platform::HttpExchange {
 public:
  std::expected<platform::HttpExchangeResponse, platform::HttpExchangeFailure> next;
  // Returns the prepared result without touching the network and keeps a copy of the request, so a
  // test can read the limits the client set.
  std::expected<platform::HttpExchangeResponse, platform::HttpExchangeFailure> send(
      const platform::HttpExchangeRequest& request) override {
    seen = request;
    return next;
  }
  platform::HttpExchangeRequest seen;
};

TEST(WebFetchLimits, RequestLimitsAndTimeoutAndBrokenBody) {
  ScriptedExchange exchange;
  web_testing::ScriptedResolver resolver;
  // The resolver has no script and is not needed, since the fake exchange never calls the
  // request's resolve function.
  web::FetchClient client(exchange, web::Reach{&resolver, &web::is_private_address});

  exchange.next = std::unexpected(platform::HttpExchangeFailure{
      .timed_out = true, .refused = false, .text = "Operation timed out after 20000 milliseconds"});
  EXPECT_EQ(web::web_fetch_with(client, "https://example.com/", std::nullopt).error(),
            "fetch failed (https://example.com/: Operation timed out after 20000 milliseconds)");
  // These limits are set by the fetch client, not by the caller; the byte cap is the two million
  // at which the long body was cut above.
  EXPECT_EQ(exchange.seen.timeout, std::chrono::seconds(20));
  EXPECT_EQ(exchange.seen.max_body_bytes, 2'000'000u);

  platform::HttpExchangeResponse broken;
  broken.status = 200;
  broken.body = "<p>half";
  broken.body_error = "Recv failure: Connection reset by peer";
  exchange.next = broken;
  // A good status does not save a body that broke off: the half page is discarded, and the
  // sentence says "read failed" without naming the URL.
  EXPECT_EQ(web::web_fetch_with(client, "https://example.com/", std::nullopt).error(),
            "read failed (Recv failure: Connection reset by peer)");
}

}  // namespace
