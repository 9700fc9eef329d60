// POSTs to a server on this machine: only loopback addresses are connected,
// and a server that never answers, or never finishes, is given up at the
// request's time limit.
#include "platform/http_post.h"

#include <gtest/gtest.h>

#include "support/fake_model_server.h"

namespace {

using namespace std::chrono_literals;

TEST(HttpPost, OnlyLoopbackAddressesAreConnected) {
  platform::HttpPostRequest request;
  // A documentation address: refused before any packet is sent, so the
  // test does not wait for a connection that cannot succeed.
  request.url = "http://192.0.2.1:11435/api/generate";
  request.timeout = 60s;
  EXPECT_EQ(platform::system_http_poster().post(request).error(), platform::kNotLoopback);
  auto streamed = platform::system_http_poster().post_streamed(request, [](std::string_view) { return true; });
  EXPECT_EQ(streamed.error(), platform::kNotLoopback);
}

TEST(HttpPost, AServerThatNeverAnswersIsGivenUp) {
  testing_support::FakeModelServer server;
  server.hold();
  platform::HttpPostRequest request;
  request.url = server.endpoint() + "/api/generate";
  request.body = R"({"stream":true})";
  request.timeout = 300ms;
  auto streamed = platform::system_http_poster().post_streamed(request, [](std::string_view) { return true; });
  EXPECT_EQ(streamed.error(), "no answer within 0.3 s");
  auto whole = platform::system_http_poster().post(request);
  EXPECT_FALSE(whole);
  server.release();
}

// A server that answers, then sends a keep-alive blank line every 100 ms and
// never finishes: the trickle keeps the idle limit from firing, yet the
// whole exchange ends at its own limit, long before the server would close.
TEST(HttpPost, AStreamThatNeverFinishesEndsAtTheLimit) {
  testing_support::FakeModelServer server;
  server.set_reply(testing_support::FakeModelServer::Reply().answer({"a"}).drip(100ms, 60s));
  platform::HttpPostRequest request;
  request.url = server.endpoint() + "/api/generate";
  request.body = R"({"stream":true})";
  request.timeout = 1s;
  request.idle_timeout = 60s;
  std::string received;
  auto started = std::chrono::steady_clock::now();
  auto end = platform::system_http_poster().post_streamed(request, [&received](std::string_view bytes) {
    received += bytes;
    return true;
  });
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(end) << end.error();
  EXPECT_EQ(end->status, 200);
  EXPECT_FALSE(end->stopped);
  EXPECT_EQ(end->broken, "no complete reply within 1 s");
  EXPECT_NE(received.find(R"("response":"a")"), std::string::npos) << received;
  EXPECT_GE(took, 900ms);  // libcurl may round its own timer a little down
  EXPECT_LT(took, 30s) << "ended by the server closing, not by the limit";
}

}  // namespace
