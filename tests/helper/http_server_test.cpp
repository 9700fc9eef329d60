// The loopback transport: routes, Origin and Host checks, CORS replies, the
// head limits, the connection cap and the deadlines, all over real sockets.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "server_fixture.h"

namespace helper_test {
namespace {

using namespace std::chrono_literals;

// The request carries neither an Origin nor a token. The headers are compared as one complete
// ordered list, so an additional header or a changed order fails the test too.
TEST(LoopbackHttp, HealthAnswersExactBytesWithoutCorsOrToken) {
  TestServer server;
  Connection connection(server.port());
  ASSERT_TRUE(connection.send(request_bytes("GET /health HTTP/1.1", {server.host_header()})));
  std::string expected_body = R"({"name":"velkin-helper","ok":true,"version":"1.6.0"})";
  Reply reply = connection.read_reply();
  EXPECT_EQ(reply.status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(reply.headers, (decltype(reply.headers){
                               {"Content-Type", "application/json"},
                               {"Content-Length", std::to_string(expected_body.size())},
                               {"Connection", "close"}}));
  EXPECT_EQ(reply.body, expected_body);
}

// The Origin is sent with capitals and two trailing slashes but must come back in lower case
// without them. The Host is in capitals as well and must still be accepted.
TEST(LoopbackHttp, PairedOriginGetsCorsHeadersInOrderWithNormalisedOrigin) {
  TestServer server;
  Reply reply = exchange(server.port(), request_bytes("GET /health HTTP/1.1",
                                                      {"Origin: HTTP://LocalHost:1437//",
                                                       "Host: LOCALHOST:" + std::to_string(server.port())}));
  ASSERT_EQ(reply.status, 200);
  // The copy below takes exactly six headers; with fewer, begin() + 6 would run past the end.
  ASSERT_GE(reply.headers.size(), 6u);
  std::vector<std::pair<std::string, std::string>> cors(reply.headers.begin(), reply.headers.begin() + 6);
  EXPECT_EQ(cors, (decltype(cors){{"Access-Control-Allow-Origin", "http://localhost:1437"},
                                  {"Vary", "Origin"},
                                  {"Access-Control-Allow-Headers", "authorization, content-type"},
                                  {"Access-Control-Allow-Methods", "GET, POST, OPTIONS"},
                                  {"Access-Control-Allow-Private-Network", "true"},
                                  {"Access-Control-Max-Age", "600"}}));
}

// The target matches no route and carries a query, and no token is sent, yet the answer is 204: a
// preflight does not depend on the route it asks about.
TEST(LoopbackHttp, PreflightOnAnyTargetIs204WithCorsAndNoContentHeaders) {
  TestServer server;
  Reply reply = exchange(server.port(),
                         request_bytes("OPTIONS /anything?x=1 HTTP/1.1",
                                       {"Origin: http://127.0.0.1:1437", server.host_header(),
                                        "Access-Control-Request-Private-Network: true"}));
  EXPECT_EQ(reply.status_line, "HTTP/1.1 204 No Content");
  EXPECT_EQ(reply.headers.size(), 7u);  // six CORS headers and Connection
  EXPECT_EQ(reply.header("Access-Control-Allow-Private-Network"), "true");
  EXPECT_FALSE(reply.has_header("Content-Type"));
  EXPECT_FALSE(reply.has_header("Content-Length"));
  EXPECT_EQ(reply.header("Connection"), "close");
  EXPECT_EQ(reply.body, "");
}

TEST(LoopbackHttp, UnpairedAndNullOriginsAreRefusedWithoutCors) {
  TestServer server;  // its list even holds "null"
  // " NULL " shows that neither spaces nor capitals get the null origin through. The last entry
  // differs from a paired origin only in its port, 1438 instead of 1437.
  for (std::string origin : {"https://evil.example", "null", " NULL ", "http://localhost:1438"}) {
    Reply reply = exchange(server.port(), request_bytes("GET /health HTTP/1.1",
                                                        {"Origin: " + origin, server.host_header()}));
    EXPECT_EQ(reply.status, 403) << origin;
    EXPECT_EQ(reply.body, R"({"error":"this origin is not paired with Velkin Helper"})");
    EXPECT_FALSE(reply.has_header("Access-Control-Allow-Origin")) << origin;
  }
}

TEST(LoopbackHttp, HostMustBeLoopbackWithOurPort) {
  TestServer server;
  std::string port = std::to_string(server.port());
  // Picks a valid port that is not the server's: 43111 would give 43112, while 65535 wraps to 1
  // because 65536 is not a port.
  std::string other = std::to_string(server.port() == 65535 ? 1 : server.port() + 1);
  // DNS rebinding: a page on attacker.example resolved to 127.0.0.1.
  for (std::vector<std::string> host : std::vector<std::vector<std::string>>{
           {"Host: attacker.example:" + port}, {"Host: 127.0.0.1"}, {"Host: 127.0.0.1:" + other},
           {}, {"Host: [::1]:" + port}}) {
    // The cases are a foreign name with the right port, the right address without a port, the
    // right address with a wrong port, no Host at all, and the IPv6 loopback address. They all get
    // the same answer.
    Reply reply = exchange(server.port(), request_bytes("GET /health HTTP/1.1", host));
    EXPECT_EQ(reply.status, 400) << (host.empty() ? "no host" : host[0]);
    EXPECT_EQ(reply.body, R"({"error":"unexpected Host header"})");
  }
  // The Host refusal carries the CORS headers of a paired page.
  Reply with_origin = exchange(server.port(), request_bytes("GET /health HTTP/1.1",
                                                            {"Origin: http://localhost:1437",
                                                             "Host: evil:" + port}));
  EXPECT_EQ(with_origin.status, 400);
  EXPECT_EQ(with_origin.header("Access-Control-Allow-Origin"), "http://localhost:1437");
  // The control case: the name localhost with the right port is served, so the refusals above come
  // from the Host value and not from the rest of the request.
  EXPECT_EQ(exchange(server.port(), request_bytes("GET /health HTTP/1.1", {"Host: localhost:" + port}))
                .status,
            200);
}

TEST(LoopbackHttp, UnknownRoutesAre404) {
  TestServer server;
  for (std::string line : {"GET /health?x=1 HTTP/1.1", "GET /health/ HTTP/1.1", "get /health HTTP/1.1",
                           "GET /rpc HTTP/1.1", "POST /health HTTP/1.1"}) {
    // Routes match on the exact method and target: a query, a trailing slash, a lower-case method
    // or the wrong method each give 404. The three body bytes match Content-Length, so the request
    // is complete in every case.
    Reply reply = exchange(server.port(),
                           request_bytes(line, {server.host_header(), "Content-Length: 3"}, "abc"));
    EXPECT_EQ(reply.status, 404) << line;
    EXPECT_EQ(reply.body, R"({"error":"not found"})");
  }
}

TEST(LoopbackHttp, HeadLineLimitIs8192BytesWithItsLineFeed) {
  TestServer server;
  // Nine bytes of the line are fixed, seven for "X-Pad: " and two for the line ending, so a total
  // of 8192 leaves 8183 for padding.
  auto with_line_of = [&](std::size_t total) {
    // "X-Pad: " + padding + "\r\n" is `total` bytes long.
    std::string header = "X-Pad: " + std::string(total - 9, 'a');
    return exchange(server.port(), request_bytes("GET /health HTTP/1.1", {server.host_header(), header}));
  };
  EXPECT_EQ(with_line_of(8192).status, 200);
  // One byte over the limit must be refused, which together with the check above pins the boundary
  // exactly.
  Reply too_long = with_line_of(8193);
  EXPECT_EQ(too_long.status, 400);
  EXPECT_EQ(too_long.body, R"({"error":"malformed request head"})");
}

TEST(LoopbackHttp, AtMost63HeaderLines) {
  TestServer server;
  auto with_headers = [&](int count) {
    std::vector<std::string> headers = {server.host_header()};
    // Counting starts at 1 because the Host line is already in the list: for 63 the loop adds 62
    // lines. The request line is not part of the count.
    for (int i = 1; i < count; ++i) headers.push_back("X-N: " + std::to_string(i));
    return exchange(server.port(), request_bytes("GET /health HTTP/1.1", headers));
  };
  EXPECT_EQ(with_headers(63).status, 200);
  Reply reply = with_headers(64);
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.body, R"({"error":"malformed request head"})");
}

TEST(LoopbackHttp, MalformedHeadsAre400WithoutCors) {
  TestServer server;
  std::string host = server.host_header();
  // The first head has a line without a colon. The second contains the bytes 0xff and 0xfe, which
  // never occur in valid UTF-8, and it also names a paired origin.
  for (std::string raw : {std::string("GET /health HTTP/1.1\r\n") + host + "\r\nno colon here\r\n\r\n",
                          std::string("GET /health HTTP/1.1\r\nOrigin: http://localhost:1437\r\n") +
                              host + "\r\nX-Bad: \xff\xfe\r\n\r\n"}) {
    Reply reply = exchange(server.port(), raw);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, R"({"error":"malformed request head"})");
    // This matters for the second head: even a paired Origin earns no CORS headers when the head
    // as a whole is malformed.
    EXPECT_FALSE(reply.has_header("Access-Control-Allow-Origin"));
  }
}

// Fills every slot with silent connections, checks that one more is turned away, then frees a slot
// and checks that a new request is served.
TEST(LoopbackHttp, ConnectionCapAnswers503AndFreesSlots) {
  helper::http::Limits limits = quick_limits();
  limits.max_connections = 3;
  TestServer server(limits);
  std::vector<Connection> idle;
  for (int i = 0; i < 3; ++i) {
    // These clients send nothing, so each holds its slot while the server waits for a head.
    idle.emplace_back(server.port());
    ASSERT_TRUE(idle.back().connected());
  }
  // A connect can succeed before the server has accepted the socket, so the count is polled for up
  // to two seconds instead of being read at once.
  auto until = std::chrono::steady_clock::now() + 2s;
  while (server.active() < 3 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(2ms);
  ASSERT_EQ(server.active(), 3u);

  Connection extra(server.port());
  // The refusal arrives although this client has not sent a byte, so the cap applies before any
  // request is read.
  Reply refused = extra.read_reply(1s);
  EXPECT_EQ(refused.status_line, "HTTP/1.1 503 Service Unavailable");
  EXPECT_EQ(refused.body, R"({"error":"too many connections"})");

  // One of the held connections finishes its request; a new one is served.
  idle[0].send(request_bytes("GET /health HTTP/1.1", {server.host_header()}));
  EXPECT_EQ(idle[0].read_reply().status, 200);
  // Waits for the finished connection to leave the count. Two idle clients still hold their slots,
  // so the next request takes the third.
  until = std::chrono::steady_clock::now() + 2s;
  while (server.active() > 2 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(exchange(server.port(), request_bytes("GET /health HTTP/1.1", {server.host_header()})).status,
            200);
}

// A client that connects again as soon as its reply ends finds its slot
// free: as many clients as the cap, each asking again and again, are never
// refused.
TEST(LoopbackHttp, ClientsWithinTheCapAreNeverRefused) {
  // Each of the four threads has one connection open at a time, so the 160 requests never need
  // more than the four slots. A slot released late would show up as a refusal when the same thread
  // reconnects.
  helper::http::Limits limits = quick_limits();
  limits.max_connections = 4;
  TestServer server(limits);
  std::atomic<int> refused{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 4; ++i) {
    clients.emplace_back([&] {
      for (int n = 0; n < 40; ++n) {
        Reply reply = exchange(server.port(), request_bytes("GET /health HTTP/1.1", {server.host_header()}));
        // A failed connect or an empty reply has status 0 and so counts as a refusal too. The
        // counter is atomic because all the threads share it.
        if (reply.status != 200) ++refused;
      }
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(refused.load(), 0);
}

TEST(LoopbackHttp, SilentClientGets400AfterTheReadTimeout) {
  helper::http::Limits limits = quick_limits();
  // The client sends nothing at all, so this time-out is what ends the wait.
  limits.read_timeout = 150ms;
  TestServer server(limits);
  Connection connection(server.port());
  auto start = std::chrono::steady_clock::now();
  Reply reply = connection.read_reply(3s);
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.body, R"({"error":"malformed request head"})");
  // The bound is shorter than the three seconds read_reply may wait, so the server must have
  // answered and closed by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

// A client that sends one byte well within every read time-out must still be
// cut off at the head deadline, not kept as long as it keeps trickling.
TEST(LoopbackHttp, TricklingHeadIsCutAtTheDeadline) {
  helper::http::Limits limits = quick_limits();
  // A byte arrives about every 50 ms, far inside this time-out, which leaves the 300 ms head
  // deadline as the limit under test.
  limits.read_timeout = 1000ms;
  limits.head_deadline = 300ms;
  TestServer server(limits);
  Connection connection(server.port());
  // The last header line has no line ending, so every trickled byte extends it and the head never
  // completes. Three seconds of trickling add only about 60 bytes, so the 400 cannot come from the
  // line limit.
  std::string head = "GET /health HTTP/1.1\r\n" + server.host_header() + "\r\nX-Slow: ";
  ASSERT_TRUE(connection.send(head));
  auto start = std::chrono::steady_clock::now();
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    while (!done && std::chrono::steady_clock::now() - start < 3s) {
      // Sending fails once the server has closed the connection, and that also ends the thread.
      if (!connection.send("a")) break;
      std::this_thread::sleep_for(50ms);
    }
  });
  Reply reply = connection.read_reply(3s);
  // Stops the sender if it is still running. It must be joined before `connection` is destroyed,
  // because it uses that object by reference.
  done = true;
  trickle.join();
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.body, R"({"error":"malformed request head"})");
  // Without the deadline the trickling could go on for three seconds, so finishing within half
  // that time shows the cut was made.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
}

TEST(LoopbackHttp, TricklingBodyIsCutAtTheBodyDeadline) {
  helper::http::Limits limits = quick_limits();
  limits.read_timeout = 1000ms;
  limits.body_deadline = 300ms;
  TestServer server(limits);
  Connection connection(server.port());
  // The head is complete and carries the token and content type, so the server goes on to wait for
  // a body. It announces 1000 bytes, and the trickle can deliver only about 60 in its three
  // seconds.
  ASSERT_TRUE(connection.send(request_bytes(
      "POST /rpc HTTP/1.1",
      {server.host_header(), std::string("Authorization: Bearer ") + kToken,
       "Content-Type: application/json", "Content-Length: 1000"})));
  auto start = std::chrono::steady_clock::now();
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    while (!done && std::chrono::steady_clock::now() - start < 3s) {
      if (!connection.send(" ")) break;
      std::this_thread::sleep_for(50ms);
    }
  });
  Reply reply = connection.read_reply(3s);
  done = true;
  trickle.join();
  EXPECT_EQ(reply.status, 400);
  // Only the presence of an error is checked here, not its wording.
  EXPECT_TRUE(reply.json().contains("error"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
}

}  // namespace
}  // namespace helper_test
