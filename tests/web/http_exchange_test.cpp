// One fenced HTTP request (platform/http_exchange.h) against the loopback
// server: pinning to the caller's addresses, the connect-time check, time
// and size limits, and what comes back.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/http_exchange.h"
#include "web_test_server.h"

namespace {

using platform::HttpExchangeRequest;
using platform::IpAddress;

// A request that reaches the loopback server under whatever host the URL names: the resolver
// ignores its arguments and every connection is allowed. Each test then overrides only the fields
// it is about.
HttpExchangeRequest loopback_request(std::string url) {
  HttpExchangeRequest request;
  request.url = std::move(url);
  request.resolve = [](std::string_view, std::uint16_t) -> base::Result<std::vector<IpAddress>> {
    return std::vector<IpAddress>{IpAddress::v4(127, 0, 0, 1)};
  };
  request.may_connect = [](const IpAddress&) { return true; };
  request.refused_text = [](const IpAddress& a) { return "refused " + a.to_string(); };
  return request;
}

TEST(WebHttpExchange, PinsTheNameToTheCallersAddressesAndReturnsEveryStatus) {
  web_testing::WebTestServer server;
  server.serve("/moved", {301, {{"Location", "/elsewhere"}, {"X-Two", "a"}, {"x-two", "b"}}, "gone"});
  // No resolver on this machine knows the name: only the pinned address can be used.
  auto request = loopback_request(server.url("pinned.example.invalid", "/moved"));
  request.headers = {{"User-Agent", "test-agent"}, {"X-First", "1"}};
  auto response = platform::system_http_exchange().send(request);
  ASSERT_TRUE(response) << response.error().text;
  // The redirect comes back as an ordinary response and is not followed; the single request head
  // checked below confirms it.
  EXPECT_EQ(response->status, 301);
  EXPECT_EQ(response->body, "gone");
  ASSERT_NE(response->header("LOCATION"), nullptr);
  EXPECT_EQ(*response->header("location"), "/elsewhere");
  // Header names match in any letter case, and of the two X-Two headers the first one wins. A
  // header that was not sent gives a null pointer, not an empty string.
  EXPECT_EQ(*response->header("x-TWO"), "a");
  EXPECT_EQ(response->header("Set-Cookie"), nullptr);
  ASSERT_EQ(server.heads().size(), 1u);
  // One search string covers both headers, so they must go out next to each other in the order
  // given.
  EXPECT_NE(server.heads()[0].find("\r\nUser-Agent: test-agent\r\nX-First: 1"), std::string::npos)
      << server.heads()[0];
}

TEST(WebHttpExchange, TheConnectTimeCheckHasTheLastWord) {
  web_testing::WebTestServer server;
  server.serve("/", {200, {}, "should not be read"});
  std::atomic<int> asked = 0;
  // An address literal skips the resolver, and a name whose resolver lets
  // loopback through: both still meet may_connect before the socket opens.
  for (std::string host : {"127.0.0.1", "name.test"}) {
    auto request = loopback_request(server.url(host, "/"));
    request.may_connect = [&](const IpAddress&) {
      ++asked;
      return false;
    };
    auto response = platform::system_http_exchange().send(request);
    ASSERT_FALSE(response) << host;
    EXPECT_TRUE(response.error().refused);
    EXPECT_EQ(response.error().text, "refused 127.0.0.1");
  }
  // One question per request, two requests. The server saw no head, so the refusal came before
  // anything was sent.
  EXPECT_EQ(asked.load(), 2);
  EXPECT_TRUE(server.heads().empty());

  auto request = loopback_request(server.url("name.test", "/"));
  // A failing resolver is the other way to refuse. It sets the same refused flag, but the text is
  // the resolver's and not that of refused_text.
  request.resolve = [](std::string_view host, std::uint16_t) -> base::Result<std::vector<IpAddress>> {
    return base::fail("blocked host: " + std::string(host));
  };
  auto refused = platform::system_http_exchange().send(request);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().refused);
  EXPECT_EQ(refused.error().text, "blocked host: name.test");
}

TEST(WebHttpExchange, TimeLimitAndBodyCap) {
  web_testing::WebTestServer server;
  server.serve("/stall", {.status = 200, .headers = {}, .body = {}, .stall = true});
  server.serve("/big", {200, {}, std::string(5000, 'x')});

  auto request = loopback_request(server.url("127.0.0.1", "/stall"));
  // The stalled route would hold the request open, so the limit is set short; the failure is told
  // apart by its timed_out flag.
  request.timeout = std::chrono::milliseconds(300);
  auto stalled = platform::system_http_exchange().send(request);
  ASSERT_FALSE(stalled);
  EXPECT_TRUE(stalled.error().timed_out) << stalled.error().text;

  // A fresh request, so the 300 ms limit above no longer applies.
  request = loopback_request(server.url("127.0.0.1", "/big"));
  request.max_body_bytes = 1000;
  auto cut = platform::system_http_exchange().send(request);
  ASSERT_TRUE(cut) << cut.error().text;
  // Reaching the cap is not a failure: the first 1000 of 5000 bytes are returned and body_cut
  // tells the caller.
  EXPECT_EQ(cut->body, std::string(1000, 'x'));
  EXPECT_TRUE(cut->body_cut);

  // The boundary: a body exactly as long as the cap is complete and not marked as cut.
  request.max_body_bytes = 5000;
  auto whole = platform::system_http_exchange().send(request);
  ASSERT_TRUE(whole) << whole.error().text;
  EXPECT_EQ(whole->body.size(), 5000u);
  EXPECT_FALSE(whole->body_cut);

  request.url = "ftp://127.0.0.1/";
  // The exchange itself rejects other schemes, whatever its caller has checked.
  EXPECT_FALSE(platform::system_http_exchange().send(request));
}

}  // namespace
