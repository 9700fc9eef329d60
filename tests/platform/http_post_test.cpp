// POSTs to a server on this machine: only loopback addresses are connected,
// and a server that never answers is given up at the head's time limit.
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

}  // namespace
